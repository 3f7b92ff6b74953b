// gateway-update-cli-held's library: the numbering and trace that name the
// cut points, and the hold that scripts/cutpoints strikes at.  A hold at
// the wrong call, or a call that starts before the go, would put every
// fault of the harness somewhere else than its name says.
#include "tests/lan/held_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// Counts the calls that reached it; each answers 0 (a search: one
// server, a flash step: the unit's status 17).
class CountingLibrary : public core::InstrumentLibrary {
 public:
  // Atomic because a held call runs on a std::async thread while the test's own thread reads the
  // count.
  std::atomic<int> calls{0};
  std::int16_t hit(std::int16_t status = 0) {
    ++calls;
    return status;
  }

  // The 1 comes back as the status in the trace's last column, so a search can be told from the
  // calls that answer 0.
  std::int32_t findVXIserver(std::int32_t, std::string&) override {
    return hit(1);
  }
  std::int16_t create_link(const std::string&, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t&) override {
    return hit();
  }
  std::int16_t destroy_link(std::int32_t) override { return hit(); }
  std::int16_t disconnectEth488() override { return hit(); }
  std::int16_t interface_name(std::int32_t, std::string&) override {
    return hit();
  }
  std::int16_t device_write(std::int32_t, std::int32_t,
                            const std::string&) override {
    return hit();
  }
  std::int16_t device_read(std::int32_t, std::int32_t, std::string&,
                           std::int32_t&, char) override {
    return hit();
  }
  std::int16_t queryBusStatus(std::int32_t, std::int32_t,
                              std::int32_t&) override {
    return hit();
  }
  std::int16_t mac_address(std::int32_t, std::string&) override {
    return hit();
  }
  // 17 is a status no other call here gives, so finding it in the trace shows that the inner
  // library's answer is passed on.
  std::int16_t flash_file(std::int32_t, const std::string&) override {
    return hit(17);
  }
  std::int16_t flash_webservice(std::string&) override { return hit(); }
  std::int16_t commit_config() override { return hit(); }
  std::int16_t reboot() override { return hit(); }
  // The two checks answer without hit(), so they leave the count of calls as it is.
  std::int16_t check_image(std::int32_t, const std::string&) override {
    return 0;
  }
  std::int16_t check_webservice(const std::string&) override { return 0; }
  std::string statusText(std::int16_t) override { return {}; }
};

// A file that cannot be opened gives an empty string, so a missing trace or hold file shows up as
// a failed comparison.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HeldLibrary, NumbersEveryCallAndTracesWhatTellsItApart) {
  TempDir dir;
  CountingLibrary inner;
  // The empty plan has no points, so all six calls run straight through on this thread. A hold
  // here would wait for a go that nobody writes.
  HeldLibrary held(inner, dir.file("trace"), {});
  std::string buffer(100, ' ');
  std::int32_t link = 0;
  held.findVXIserver(0, buffer);
  held.create_link("192.168.0.254", 0, 0, 0, link);
  held.device_write(link, core::flag::kEnd, "CAL:IDN Rack \"7\"\n");
  held.mac_address(core::mac_mode::kWrite, buffer);
  held.flash_file(core::area::kFactoryCode, "M5246Relr3.bin");
  // The list ends in a NUL of its own. The trace expected below shows the text without it.
  std::string pages = std::string("index.html:404.html") + '\0';
  held.flash_webservice(pages);
  // The columns are number, call, what tells it apart, and status, with tabs between. The quotes
  // and the line feed of the CAL:IDN command are expected escaped, so that one call stays one
  // line.
  EXPECT_EQ(contents(dir.file("trace")),
            "1\tfindVXIserver\t0\t1\n"
            "2\tcreate_link\t\"192.168.0.254\"\t0\n"
            "3\tdevice_write\t\"CAL:IDN Rack \\\"7\\\"\\n\"\t0\n"
            "4\tmac_address\twrite\t0\n"
            "5\tflash_file\t100 \"M5246Relr3.bin\"\t17\n"
            "6\tflash_webservice\t\"index.html:404.html\"\t0\n");
}

struct HoldCase {
  const char* name;
  HoldPlan::When when;
  // Calls that reached the library while the second one is held.
  int reachedWhileHeld;
  // The whole text of the "held" file, its line feed included.
  const char* told;
};
void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class Hold : public testing::TestWithParam<HoldCase> {};

TEST_P(Hold, KeepsTheCallUntilGoAndTellsWhere) {
  TempDir dir;
  CountingLibrary inner;
  HoldPlan plan;
  // Calls count from 1, so point 2 lets disconnectEth488 through and holds commit_config.
  plan.points = {{2, GetParam().when}};
  plan.folder = dir.path();
  HeldLibrary held(inner, "", plan);
  held.disconnectEth488();
  // The held call blocks until the go, so it needs a thread of its own. This one must stay free to
  // look at the folder and write the go.
  auto second =
      std::async(std::launch::async, [&] { return held.commit_config(); });
  // The "held" file is the sign that the call has reached its hold. Before that, the count could
  // be read too early.
  ASSERT_TRUE(pollUntil(
      [&] { return std::filesystem::exists(dir.file("held")); }, 10s));
  EXPECT_EQ(contents(dir.file("held")), GetParam().told);
  EXPECT_EQ(inner.calls, GetParam().reachedWhileHeld);
  // A timeout after no wait at all means that the call has not returned, also in the After case,
  // where the library has already done its part.
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

  // An empty file is enough for a go, as opening the stream creates it.
  std::ofstream(dir.file("go")).close();
  // get() waits for the call to end, so the count and the folder are looked at only once nothing
  // runs any more.
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(inner.calls, 2);
  // The go is taken: a later hold waits for one of its own.
  EXPECT_FALSE(std::filesystem::exists(dir.file("go")));
}

// Held before, commit_config has not reached the library, and only disconnectEth488 counts: 1.
// Held after, both have: 2.
INSTANTIATE_TEST_SUITE_P(
    Points, Hold,
    testing::Values(HoldCase{"Before", HoldPlan::When::Before, 1,
                             "2 before commit_config\n"},
                    HoldCase{"After", HoldPlan::When::After, 2,
                             "2 after commit_config\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HoldPlanText, ReadsPointsAndRefusesWhatIsNotOne) {
  HoldPlan plan;
  ASSERT_TRUE(parseHoldPlan("16:after,17:before", plan));
  ASSERT_EQ(plan.points.size(), 2u);
  EXPECT_EQ(plan.points[0].index, 16);
  EXPECT_EQ(plan.points[0].when, HoldPlan::When::After);
  EXPECT_EQ(plan.points[1].index, 17);
  EXPECT_EQ(plan.points[1].when, HoldPlan::When::Before);
  // Refused are an empty text, a missing part on either side of the colon, numbers below 1, an
  // unknown word, a comma with nothing after it, and a letter before the number.
  for (const char* bad : {"", "17", "17:", ":before", "0:before", "-1:after",
                          "17:during", "17:before,", "x7:before"})
    EXPECT_FALSE(parseHoldPlan(bad, plan)) << bad;
}

}  // namespace
}  // namespace gw::test
