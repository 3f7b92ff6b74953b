// Whose identity may go to the unit that answers: its serial number and
// MAC against what this run captured and what the record holds.
#include "core/own_unit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gw::test {
namespace {

using gw::core::RunUnit;
using gw::core::UnfinishedUpdate;
using gw::core::UnitMatch;
using gw::core::Whose;

// Same serial number as kRestoredIdn but another revision and version: a match must not depend on
// the last field, which changes with the flash and the restore.
const std::string kUnitIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30";
const std::string kRestoredIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
// Seven zeros are the serial number of an erased unit; its MAC counterpart in these tests is
// "00:00:00".
const std::string kErasedIdn =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";
// Carries the serial number of kB below, so the record cases can recognise this unit while this
// run's unit cannot match it.
const std::string kOtherIdn =
    "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25";

// The serial number is passed separately and not cut out of the identity, so the caller has to
// keep the two consistent.
gw::core::CapturedUnit unitOf(const std::string& identity,
                              const std::string& serial,
                              const std::string& mac) {
  gw::core::CapturedUnit u;
  u.identity = identity;
  u.serial = serial;
  u.mac = mac;
  return u;
}

// Built from kUnitIdn during static initialisation, which runs in order of definition within a
// source file; kUnitIdn therefore has to stay above it.
const gw::core::CapturedUnit kCaptured =
    unitOf(kUnitIdn, "1234567", "0A:1B:2C");

struct MatchCase {
  const char* name;
  std::string identity;
  // Empty means that the MAC was not read. That differs from "00:00:00", which was read and
  // belongs to an erased unit.
  std::optional<std::string> mac;
  UnitMatch match;
};

class MatchUnit : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchUnit, BySerialNumberAndMac) {
  EXPECT_EQ(gw::core::matchUnit(kCaptured, GetParam().identity, GetParam().mac),
            GetParam().match);
}

// Serial number and MAC are each the captured one, zero or foreign. Both captured gives Captured,
// both zero gives Erased, one of each gives PartlyRestored, and a foreign one gives Other whatever
// its partner is: a zero serial number with 0A:1B:2D is Other, because the captured MAC ends in
// 2C. The model counts too, as 5231 with zeros in both places is Other and not Erased.
INSTANTIATE_TEST_SUITE_P(
    Units, MatchUnit,
    ::testing::Values(
        MatchCase{"captured_before_the_flash", kUnitIdn, "0A:1B:2C",
                  UnitMatch::Captured},
        MatchCase{"captured_after_the_restore", kRestoredIdn, "0A:1B:2C",
                  UnitMatch::Captured},
        MatchCase{"erased", kErasedIdn, "00:00:00", UnitMatch::Erased},
        MatchCase{"serial_written_mac_not", kRestoredIdn, "00:00:00",
                  UnitMatch::PartlyRestored},
        MatchCase{"mac_written_serial_not", kErasedIdn, "0A:1B:2C",
                  UnitMatch::PartlyRestored},
        MatchCase{"another_serial", kOtherIdn, "00:00:00", UnitMatch::Other},
        MatchCase{"another_mac", kErasedIdn, "0A:1B:2D", UnitMatch::Other},
        // Its serial number alone makes another unit: no MAC read is needed.
        MatchCase{"another_serial_mac_unread", kOtherIdn, std::nullopt,
                  UnitMatch::Other},
        MatchCase{"captured_serial_mac_unread", kRestoredIdn, std::nullopt,
                  UnitMatch::Unread},
        MatchCase{"another_model",
                  "Kelvra Electronics, 5231, 0000000,Rev 00.00 Ver 10.08.25",
                  "00:00:00", UnitMatch::Other},
        // Blanks around the maker and the model are the unit's to add.
        MatchCase{"maker_and_model_padded",
                  "Kelvra Electronics ,  5246 , 1234567,Rev 00.03 Ver 10.08.25",
                  "0A:1B:2C", UnitMatch::Captured},
        MatchCase{"not_an_identity", "Kelvra Electronics", "00:00:00",
                  UnitMatch::Other}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial number is compared as the first link takes it and the restore
// writes it back, not as the unit's field stands.
struct SerialCase {
  const char* name;
  // Includes the blank after the comma, since the test joins it directly to "5246,".
  std::string field;  // the third field of the identity as the unit shows it
  std::optional<std::string> taken;
  UnitMatch afterRestore;  // that unit, its field written back as taken
};

class SerialForms : public ::testing::TestWithParam<SerialCase> {};

// Follows one field through the whole path: what is taken from it, whether the unit is recognised
// once that has been written back, and whether it is recognised while it still shows the original
// field.
TEST_P(SerialForms, TakenAsTheRestoreWritesIt) {
  const SerialCase& c = GetParam();
  const std::string before =
      "Kelvra Electronics, 5246," + c.field + ",Rev 00.02 Ver 10.06.30";
  EXPECT_EQ(gw::core::takenSerial(before), c.taken);
  // Without a taken serial number there is nothing to write back, and the dereferences below need
  // a value.
  if (!c.taken) return;
  // The restore wrote "DIAG:SN <taken>": the unit shows it in its own form.
  const auto captured = unitOf(before, *c.taken, "0A:1B:2C");
  // The captured identity still holds the old field here while the answer holds the taken one. For
  // " SN1234567" that means comparing it with " 1234567", which matches only if both sides are
  // brought to the taken form first.
  EXPECT_EQ(gw::core::matchUnit(captured,
                                "Kelvra Electronics, 5246, " + *c.taken +
                                    ",Rev 00.03 Ver 10.08.25",
                                std::string("0A:1B:2C")),
            c.afterRestore);
  EXPECT_EQ(gw::core::matchUnit(captured, before, std::string("0A:1B:2C")),
            UnitMatch::Captured);
}

// The expected values are at most the last seven characters of the field, without leading blanks.
// "  1234567  " has eleven characters, so the last seven are "34567  " and the digits 1 and 2 are
// lost; " 12345" is shorter than seven and only loses its blank.
INSTANTIATE_TEST_SUITE_P(
    Fields, SerialForms,
    ::testing::Values(
        SerialCase{"blank_and_seven", " 1234567", "1234567",
                   UnitMatch::Captured},
        SerialCase{"longer_field", " SN1234567", "1234567",
                   UnitMatch::Captured},
        // Blanks after the number are taken as they stand, and written back
        // so: the unit shows them again.
        SerialCase{"padded_field", "  1234567  ", "34567  ",
                   UnitMatch::Captured},
        SerialCase{"seven_no_blank", "1234567", "1234567", UnitMatch::Captured},
        SerialCase{"short_field", " 12345", "12345", UnitMatch::Captured}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial number is there as the third field, but the fourth field is missing. The result is
// nullopt and not an empty string, so callers can tell "none" from a value.
TEST(OwnUnit, TooFewFieldsHoldNoSerialNumber) {
  EXPECT_EQ(gw::core::takenSerial("Kelvra Electronics, 5246, 1234567"),
            std::nullopt);
}

// One zero value is enough here, unlike UnitMatch::Erased, which needs both. The first pair below
// is PartlyRestored to matchUnit and still looks erased, as looksErased has no captured unit to
// compare with.
TEST(OwnUnit, ErasedBySerialOrByMac) {
  EXPECT_TRUE(gw::core::looksErased(kErasedIdn, "0A:1B:2C"));
  EXPECT_TRUE(gw::core::looksErased(kUnitIdn, "00:00:00"));
  EXPECT_FALSE(gw::core::looksErased(kUnitIdn, "0A:1B:2C"));
}

// Builds a record entry whose identity and serial number agree. Each one is marked as programmed,
// so the decisions below are checked for such updates alone.
UnfinishedUpdate recorded(const std::string& id, const std::string& serial,
                          const std::string& mac) {
  UnfinishedUpdate u;
  u.id = id;
  u.unit =
      unitOf("Kelvra Electronics, 5246, " + serial + ",Rev 00.02 Ver 10.03.12",
             serial, mac);
  u.programmed = true;
  return u;
}

// Matches kOtherIdn by serial number and "3C:4D:5E" by MAC. kC matches none of the identities used
// below and serves as the unrelated entry.
const UnfinishedUpdate kB = recorded("uB", "7654321", "3C:4D:5E");
const UnfinishedUpdate kC = recorded("uC", "2222222", "22:22:22");
// An older program captured an erased unit: no identity at all.
const UnfinishedUpdate kErasedCapture = recorded("uE", "0000000", "00:00:00");
// This run's unit as the record holds it, under its own id.
const UnfinishedUpdate kOwn = recorded("uA", "1234567", "0A:1B:2C");

struct DecisionCase {
  const char* name;
  std::string identity;
  std::optional<std::string> mac;
  bool thisRun;
  // Order matters: the expected candidates list a later entry before an earlier one.
  std::vector<UnfinishedUpdate> record;
  Whose whose;
  // The ids of the candidates, this run's as "".
  std::vector<std::string> candidates;
};

class WhichUnit : public ::testing::TestWithParam<DecisionCase> {};

// Compares both the verdict and the exact order of the candidates, because a choice is offered in
// that order.
TEST_P(WhichUnit, OneDecisionForEveryCaller) {
  const DecisionCase& c = GetParam();
  std::optional<RunUnit> run;
  // "uA" is also the id of kOwn. That lets the cases check that this run's own entry in the record
  // is not offered a second time.
  if (c.thisRun) run = RunUnit{kCaptured, "uA"};
  const auto d = gw::core::whichUnit({c.identity, c.mac}, run, c.record);
  EXPECT_EQ(d.whose, c.whose);
  std::vector<std::string> ids;
  // This run's candidate is turned into "", so a record entry that slipped through under the id
  // "uA" would show up as a difference.
  for (const auto& u : d.candidates) ids.push_back(u.thisRun ? "" : u.id);
  EXPECT_EQ(ids, c.candidates);
}

// With a unit of this run, a captured or partly restored answer is ThisRun without looking for
// candidates. An erased answer stays ThisRun until the record holds another unit with an identity:
// {kOwn, kB, kC} gives the run first, then uC and uB. Without a run, one entry matched by its
// serial number or MAC is Recorded, but an erased unit is a Choice even with a single candidate,
// since nothing on it proves whose it is. Two entries for the same unit are a Choice as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhichUnit,
    ::testing::Values(
        // This run's unit.
        DecisionCase{"run_captured",
                     kRestoredIdn,
                     "0A:1B:2C",
                     true,
                     {kB},
                     Whose::ThisRun,
                     {}},
        DecisionCase{"run_partly_restored",
                     kErasedIdn,
                     "0A:1B:2C",
                     true,
                     {kB},
                     Whose::ThisRun,
                     {}},
        DecisionCase{"run_erased_no_other_candidate",
                     kErasedIdn,
                     "00:00:00",
                     true,
                     {kOwn},
                     Whose::ThisRun,
                     {}},
        DecisionCase{"run_erased_record_knows_another",
                     kErasedIdn,
                     "00:00:00",
                     true,
                     {kOwn, kB, kC},
                     Whose::Choice,
                     {"", "uC", "uB"}},
        DecisionCase{"run_erased_capture_of_erased_is_no_candidate",
                     kErasedIdn,
                     "00:00:00",
                     true,
                     {kErasedCapture},
                     Whose::ThisRun,
                     {}},
        DecisionCase{"run_another_unit",
                     kOtherIdn,
                     "3C:4D:5E",
                     true,
                     {kB},
                     Whose::Other,
                     {}},
        DecisionCase{"run_another_serial_mac_unread",
                     kOtherIdn,
                     std::nullopt,
                     true,
                     {},
                     Whose::Other,
                     {}},
        DecisionCase{"run_mac_unread",
                     kRestoredIdn,
                     std::nullopt,
                     true,
                     {},
                     Whose::Unread,
                     {}},
        // No unit of this run: what the record knows.
        DecisionCase{"record_shows_serial_and_mac",
                     kOtherIdn,
                     "3C:4D:5E",
                     false,
                     {kB, kC},
                     Whose::Recorded,
                     {"uB"}},
        DecisionCase{"record_partly_restored",
                     "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                     "00:00:00",
                     false,
                     {kB, kC},
                     Whose::Recorded,
                     {"uB"}},
        DecisionCase{"record_erased_one_candidate_is_still_a_choice",
                     kErasedIdn,
                     "00:00:00",
                     false,
                     {kB},
                     Whose::Choice,
                     {"uB"}},
        DecisionCase{"record_erased_several",
                     kErasedIdn,
                     "00:00:00",
                     false,
                     {kB, kC},
                     Whose::Choice,
                     {"uC", "uB"}},
        DecisionCase{"record_two_updates_of_one_unit",
                     kOtherIdn,
                     "3C:4D:5E",
                     false,
                     {kB, recorded("uB2", "7654321", "3C:4D:5E")},
                     Whose::Choice,
                     {"uB2", "uB"}},
        DecisionCase{"record_erased_nobody_recorded",
                     kErasedIdn,
                     "00:00:00",
                     false,
                     {kErasedCapture},
                     Whose::None,
                     {}},
        DecisionCase{"record_an_ordinary_unit",
                     kUnitIdn,
                     "0A:1B:2C",
                     false,
                     {kB, kC},
                     Whose::None,
                     {}},
        DecisionCase{"record_erased_mac_unread",
                     kErasedIdn,
                     std::nullopt,
                     false,
                     {kB},
                     Whose::Unread,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that captured an erased unit writes no identity: any erased unit
// is its, no other.
TEST(WhichUnit, ARunOfAnErasedUnitIsAnyErasedUnitsAndNoOthers) {
  // The captured values are themselves zeros, so an erased unit equals the capture. kB in the
  // record does not turn this into a Choice, as it would for a run that captured a real identity.
  const RunUnit erasedRun{unitOf(kErasedIdn, "0000000", "00:00:00"), "uA"};
  EXPECT_EQ(
      gw::core::whichUnit({kErasedIdn, "00:00:00"}, erasedRun, {kB}).whose,
      Whose::ThisRun);
  // The record knows this unit as kB, yet the answer is Other and not Recorded: while a run has a
  // unit, the record does not take over a foreign one.
  EXPECT_EQ(gw::core::whichUnit({kOtherIdn, "3C:4D:5E"}, erasedRun, {kB}).whose,
            Whose::Other);
}

}  // namespace
}  // namespace gw::test
