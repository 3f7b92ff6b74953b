/*
 * Drives the server search through FindServerClick with a fake library and a fake view, and checks
 * the list, selection, progress text, error line, beeps and Link button. Call 0 to the library
 * returns the count together with the first name, and later indexes fetch the other names. A
 * failed or impossible count, a count of zero, or a fetch result beyond 16 bits leaves the earlier
 * list as it was, while a fetch result of -1 is reported and the search goes on. Tests of a kept
 * list first run earlierSearch, which also clears the logs.
 */
#include "unit/find_server.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/messages.h"
#include "shell/shell.h"
#include "tests/logic/support/harness.h"

namespace gw::test {
namespace {

using gw::core::Control;
using Lines = std::vector<std::string>;

// Where this is still the only progress line after a click, the search ended before it reported a
// count.
const std::string kWait =
    "FindServers: Wait while looking for VXI-11 Interfaces";

class FindServerTest : public ::testing::Test {
 protected:
  void click() { gw::unit::FindServerClick(h.program); }
  // The index passed in each library call, in call order. Tests use it to see where a search
  // stopped.
  std::vector<std::int32_t> indexes() const {
    std::vector<std::int32_t> out;
    for (const auto& c : h.lib.callsOf("findVXIserver")) out.push_back(c.arg);
    return out;
  }
  // A list and a selection left by an earlier search.
  void earlierSearch() {
    // Runs a real search, picks a name, then clears calls, log and beeps, so that later checks see
    // the second search alone.
    h.lib.servers = {"192.168.0.254", "192.168.0.7"};
    click();
    h.view.typeServerName("192.168.0.254");
    h.lib.calls.clear();
    h.view.log.clear();
    h.view.beeps = 0;
    // Disabled on purpose: a test that finds the button enabled afterwards knows that the second
    // search did it.
    h.view.setEnabled(Control::cmdLink, false);
  }
  void expectEarlierListKept() {
    EXPECT_EQ(h.view.serverList, (Lines{"192.168.0.254", "192.168.0.7"}));
    EXPECT_EQ(h.view.text(Control::combSrvrs), "192.168.0.254");
  }

  Harness h;
};

// An old error and an old response are put in first, so that hiding the one and blanking the other
// have something to remove.
TEST_F(FindServerTest, RepaintsTheThreeBoxesInOrderBeforeTheSearch) {
  gw::core::ShowError(h.program, "old");
  h.view.setText(Control::txtSvrResp, "old response");
  h.view.log.clear();
  h.lib.servers = {"192.168.0.254"};
  click();
  // Only the first six entries are compared, because the search goes on to write more. Their order
  // matters: each box is repainted right after its change, before the library is called.
  const Lines first(h.view.log.begin(), h.view.log.begin() + 6);
  EXPECT_EQ(first, (Lines{"hide txtError", "repaint txtError",
                          "text txtSvrResp=", "repaint txtSvrResp",
                          "text txtResults=" + kWait, "repaint txtResults"}));
  EXPECT_EQ(h.view.repaints(Control::txtResults), Lines{kWait});
  // Blanked buffer for the count request (the fake checks it too).
  EXPECT_EQ(h.lib.calls.front().buffer, std::string(100, ' '));
}

TEST_F(FindServerTest, OneServerIsSelectedWithoutAFetch) {
  h.lib.servers = {"192.168.0.254"};
  click();
  // The count request already brought the first name, so one server needs no second call.
  EXPECT_EQ(indexes(), std::vector<std::int32_t>{0});
  EXPECT_EQ(h.view.serverList, Lines{"192.168.0.254"});
  EXPECT_EQ(h.view.text(Control::combSrvrs), "192.168.0.254");
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"FindServers:  1 server found",
                   "Select a server and press Create Link"}));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 0);
}

TEST_F(FindServerTest, ThreeServersInTheOrderFoundEachCutAtItsNul) {
  // A shorter name after a longer one leaves the longer one's tail behind
  // its NUL in the same buffer.
  h.lib.servers = {"10.0.0.100", "10.0.0.2", "192.168.0.254"};
  click();
  EXPECT_EQ(indexes(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(h.view.serverList, h.lib.servers);
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"FindServers:  3 servers found",
                   "Select a server and press Create Link"}));
  // With several servers none is chosen for the operator, unlike the case of one.
  EXPECT_EQ(h.view.text(Control::combSrvrs), "");
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
}

TEST_F(FindServerTest, FailedFetchIsReportedAndTheSearchGoesOn) {
  h.lib.servers = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  h.lib.failingFetch = {1};
  click();
  EXPECT_EQ(h.view.text(Control::txtError),
            "Find Server Fetch Error-1 - Call Dervo");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 1);
  // The failed fetch left the buffer as it was: the first name again.
  EXPECT_EQ(h.view.serverList, (Lines{"10.0.0.1", "10.0.0.1", "10.0.0.3"}));
  // The number reported is the count from the first call; the failed fetch doesn't lower it.
  EXPECT_EQ(h.view.progressLines().front(), "FindServers:  3 servers found");
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
}

TEST_F(FindServerTest, FailedSearchKeepsTheListAndTheWaitMessage) {
  earlierSearch();
  h.lib.countResult = -1;
  click();
  EXPECT_EQ(h.view.text(Control::txtError), "Find Server Error-1 - Retry");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.st.Er, -1);
  // After a failed count request no name is fetched.
  EXPECT_EQ(indexes(), std::vector<std::int32_t>{0});
  EXPECT_EQ(h.view.progressLines(), Lines{kWait});
  expectEarlierListKept();
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
}

// A count of zero has its own message but otherwise ends like a failed search, with the list and
// the selection kept.
TEST_F(FindServerTest, NoServerFoundKeepsTheListOfTheEarlierSearch) {
  earlierSearch();
  h.lib.servers.clear();
  click();
  EXPECT_EQ(h.view.text(Control::txtError), "No Servers found");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.view.progressLines(), Lines{kWait});
  expectEarlierListKept();
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
}

// Results that a 16-bit count can't hold, or that are no count at all.
class OddCountTest : public FindServerTest,
                     public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(OddCountTest, CountsAsTheFailedSearch) {
  earlierSearch();
  h.lib.countResult = GetParam();
  click();
  EXPECT_EQ(h.view.text(Control::txtError), "Find Server Error-1 - Retry");
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(indexes(), std::vector<std::int32_t>{0});
  EXPECT_EQ(h.view.progressLines(), Lines{kWait});
  expectEarlierListKept();
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
}

// Cut to 16 bits, several of these would pass for sensible counts: 65537 would become 1, 65536
// would become 0 and -40000 would become 25536. The check therefore has to see the full 32-bit
// value.
INSTANTIATE_TEST_SUITE_P(Counts, OddCountTest,
                         ::testing::Values(-2, -32768, -40000, 32768, 65535,
                                           65536, 65537));

// A library whose fetch of one index answers with a scripted 32-bit value.
class OddFetchLibrary : public FakeLibrary {
 public:
  // Runs the fake's own call first, so the call is logged and the buffer handled as usual; only
  // the returned status is replaced, and only for scripted indexes.
  std::int32_t findVXIserver(std::int32_t index, std::string& buffer) override {
    const std::int32_t result = FakeLibrary::findVXIserver(index, buffer);
    auto it = fetchResults.find(index);
    return it == fetchResults.end() ? result : it->second;
  }
  std::map<std::int32_t, std::int32_t> fetchResults;
};

// Stands in for Harness where the library must be an OddFetchLibrary. It starts with one list
// entry and a typed name, so a test can tell whether a search touched them.
struct OddFetchRig {
  OddFetchRig() {
    // The handler holds a pointer to this rig, so a rig must not be copied or moved.
    view.onServerBoxChange = [this] { gw::shell::ServerBoxChange(program); };
    gw::shell::StartUp(program);
    view.setText(Control::combSrvrs, "typed");
    view.addServerItem(0, "earlier");
    view.beeps = 0;
  }
  FakeView view;
  OddFetchLibrary lib;
  FakeClock clock;
  FakeRecord record;
  // Declared last because members are initialised in order of declaration and this one is built
  // from the four above.
  gw::core::Program program{view, lib, clock, record};
};

class OddFetchTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(OddFetchTest, StopsTheSearchAsFailedAndKeepsTheList) {
  OddFetchRig r;
  r.lib.servers = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  r.lib.fetchResults[1] = GetParam();
  gw::unit::FindServerClick(r.program);
  EXPECT_EQ(r.view.text(Control::txtError), "Find Server Error-1 - Retry");
  EXPECT_EQ(r.view.beeps, 1);
  // The count request and the fetch of index 1; index 2 is never asked for.
  EXPECT_EQ(r.lib.callsOf("findVXIserver").size(), 2u);  // no fetch after it
  // The first name had already been read by then, yet it doesn't reach the list: a search that
  // stops changes nothing there.
  EXPECT_EQ(r.view.serverList, Lines{"earlier"});
  EXPECT_EQ(r.view.text(Control::combSrvrs), "typed");
  EXPECT_EQ(r.view.progressLines(), Lines{kWait});
  EXPECT_TRUE(r.view.isEnabled(Control::cmdLink));
}

// Cut to 16 bits, 65535 would be -1, the ordinary failed fetch that the search passes over, and
// 65536 would be 0. Both must stop the search instead.
INSTANTIATE_TEST_SUITE_P(Results, OddFetchTest,
                         ::testing::Values(65535, 65536, -32769, 100000));

// A status that fits 16 bits and is not -1, here 3, counts as success and the name in the buffer
// is used.
TEST(FindServerOtherStatus, FetchResultOtherThanMinusOneIsNoFailure) {
  OddFetchRig r;
  r.lib.servers = {"10.0.0.1", "10.0.0.2"};
  r.lib.fetchResults[1] = 3;
  gw::unit::FindServerClick(r.program);
  EXPECT_FALSE(r.view.isVisible(Control::txtError));
  EXPECT_EQ(r.view.serverList, (Lines{"10.0.0.1", "10.0.0.2"}));
}

}  // namespace
}  // namespace gw::test
