// Whose identity may go to the unit that answers: its serial field and MAC
// against the captured ones.
#include "core/own_unit.h"

#include <gtest/gtest.h>

#include <string>

namespace gw::test {
namespace {

using gw::core::UnitMatch;

const std::string kUnitIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30";
const std::string kRestoredIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
const std::string kErasedIdn =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";

struct MatchCase {
  const char* name;
  std::string identity;
  std::string mac;
  UnitMatch match;
};

class MatchUnit : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchUnit, BySerialFieldAndMac) {
  gw::core::CapturedUnit recorded;
  recorded.identity = kUnitIdn;
  recorded.serial = "1234567";
  recorded.mac = "0A:1B:2C";
  EXPECT_EQ(gw::core::matchUnit(recorded, GetParam().identity, GetParam().mac),
            GetParam().match);
}

INSTANTIATE_TEST_SUITE_P(
    Units, MatchUnit,
    ::testing::Values(
        MatchCase{"recorded_before_the_flash", kUnitIdn, "0A:1B:2C",
                  UnitMatch::Captured},
        MatchCase{"recorded_after_the_restore", kRestoredIdn, "0A:1B:2C",
                  UnitMatch::Captured},
        MatchCase{"erased", kErasedIdn, "00:00:00", UnitMatch::Erased},
        MatchCase{"serial_written_mac_not", kRestoredIdn, "00:00:00",
                  UnitMatch::PartlyRestored},
        MatchCase{"mac_written_serial_not", kErasedIdn, "0A:1B:2C",
                  UnitMatch::PartlyRestored},
        MatchCase{"another_serial",
                  "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                  "00:00:00", UnitMatch::Other},
        MatchCase{"another_mac", kErasedIdn, "0A:1B:2D", UnitMatch::Other},
        MatchCase{"another_model",
                  "Kelvra Electronics, 5231, 0000000,Rev 00.00 Ver 10.08.25",
                  "00:00:00", UnitMatch::Other},
        MatchCase{"not_an_identity", "Kelvra Electronics", "00:00:00",
                  UnitMatch::Other}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnUnit, ErasedBySerialOrByMac) {
  EXPECT_TRUE(gw::core::looksErased(kErasedIdn, "0A:1B:2C"));
  EXPECT_TRUE(gw::core::looksErased(kUnitIdn, "00:00:00"));
  EXPECT_FALSE(gw::core::looksErased(kUnitIdn, "0A:1B:2C"));
  // Blanks around the field are the unit's to add.
  EXPECT_TRUE(gw::core::looksErased(
      "Kelvra Electronics, 5246,  0000000 ,Rev 00.00 Ver 10.08.25", "x"));
  EXPECT_EQ(gw::core::serialField(kUnitIdn), "1234567");
  EXPECT_EQ(gw::core::serialField("no fields"), "");
}

}  // namespace
}  // namespace gw::test
