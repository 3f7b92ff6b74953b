/*
 * Runs the link click against the rig's scripted library and view, then checks the calls made, the
 * texts shown and the state left behind. The tests follow the click's own order: teardown of a
 * held link, the server name gate, a first link, the interface name query, a second link, and the
 * identity query. After that the path depends on UpdateState, OldIDN and the unit's answer, so
 * later tests seed those fields before clicking. Replies and scripted statuses have to be set
 * before the click that uses them, because the click runs the whole sequence in one go.
 */
#include "unit/link_click.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/logic/unit/link_rig.h"
#include "unit/find_server.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;

// The exact order matters: the interface name is asked over the first link before the second is
// opened. The identity exchange then goes over link 7, the first one, which is also the one
// budlink holds; the second link, 8, is kept in LinknumI.
TEST_F(LinkTest, CommonPathLinksTwiceAndAsksTheIdentity) {
  click();
  const Lines ops = h.lib.ops();
  // Needs at least six recorded calls, since the range is cut without a size check. Calls after
  // the identity read are left out because the first-link work goes on from there.
  const Lines head(ops.begin(), ops.begin() + 6);
  EXPECT_EQ(head, (Lines{"disconnectEth488", "create_link", "interface_name",
                         "create_link", "device_write", "device_read"}));
  const auto links = h.lib.callsOf("create_link");
  EXPECT_EQ(links[0].text, "192.168.0.254");
  EXPECT_EQ(links[0].arg, 0);  // the three zeros
  EXPECT_EQ(links[1].text, "");
  EXPECT_EQ(links[1].arg, 0);
  EXPECT_EQ(h.lib.callsOf("interface_name")[0].arg, 0);
  EXPECT_EQ(commands().front(), "DIAG:IDN?");
  EXPECT_EQ(h.st.Linknum, 7);
  EXPECT_EQ(h.st.LinknumI, 8);
  EXPECT_EQ(h.st.budlink, 7);
  EXPECT_EQ(h.lib.callsOf("device_write")[0].link, 7);
  EXPECT_EQ(h.st.SrvrName, "192.168.0.254");
}

TEST_F(LinkTest, LinkingHidesTheLinkLostLabelAndTheErrorLine) {
  h.view.setVisible(Control::lblLinkErr, true);
  gw::core::ShowError(h.program, "earlier error");
  click();
  EXPECT_FALSE(h.view.isVisible(Control::lblLinkErr));
  EXPECT_FALSE(errorShown());
}

TEST_F(LinkTest, TearsDownTheHeldLinkFirst) {
  h.st.budlink = 3;
  h.view.setText(Control::txtSvrResp, "old response");
  // Another maker's answer ends the click after the identity query, so an empty response box at
  // the end comes from the click clearing it and not from a later exchange.
  reply("DIAG:IDN?", "Other Maker, 1, 2, 3\n");
  click();
  const Lines ops = h.lib.ops();
  EXPECT_EQ(Lines(ops.begin(), ops.begin() + 3),
            (Lines{"destroy_link", "disconnectEth488", "create_link"}));
  EXPECT_EQ(h.lib.callsOf("destroy_link")[0].link, 3);
  EXPECT_EQ(serverResponse(), "");
}

TEST_F(LinkTest, WithoutAHeldLinkOnlyDisconnects) {
  // An empty server name stops the click right after the teardown, so the call list holds the
  // teardown and nothing else.
  h.view.typeServerName("");
  click();
  EXPECT_EQ(h.lib.ops(), Lines{"disconnectEth488"});
}

TEST_F(LinkTest, TeardownStatusesAreIgnored) {
  h.st.budlink = 3;
  // A default status applies to each call of that name, not just the next one. Both teardown steps
  // fail here, yet the new link still replaces 3 with 7 and no error line appears.
  h.lib.setDefault("destroy_link", {-9, {}});
  h.lib.setDefault("disconnectEth488", {-9, {}});
  reply("DIAG:IDN?", "Other Maker, 1, 2, 3\n");
  click();
  EXPECT_EQ(h.st.budlink, 7);
  EXPECT_FALSE(errorShown());
}

// The held link is torn down before the name is looked at, so even a click refused for an empty
// box leaves budlink at 0.
TEST_F(LinkTest, EmptyServerBoxIsReported) {
  h.st.budlink = 3;
  h.view.typeServerName("");
  click();
  EXPECT_EQ(errorLine(), "No server selected - Select server and Retry");
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.lib.ops(), (Lines{"destroy_link", "disconnectEth488"}));
}

class AddressGateTest : public LinkTest,
                        public ::testing::WithParamInterface<const char*> {};

// The refusal comes before create_link, so the teardown's disconnect is the one library call. It
// is told through a message box and a beep, and the error line stays hidden, unlike the empty-name
// case.
TEST_P(AddressGateTest, OtherThanTheResetAddressIsRefusedWithABox) {
  h.view.typeServerName(GetParam());
  h.view.answers.push_back(MsgAnswer::Ok);
  click();
  ASSERT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.view.boxes[0].prompt,
            "Use LAN Reset button to reset IP adress to 192.168.0.254 before "
            "starting this update");
  EXPECT_EQ(h.view.boxes[0].title, "Wrong IP address to start update process");
  EXPECT_EQ(h.view.boxes[0].buttons, MsgButtons::Ok);
  // The beep follows the box.
  EXPECT_EQ(Lines(h.view.log.end() - 2, h.view.log.end()),
            (Lines{"box Wrong IP address to start update process", "beep"}));
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(h.lib.ops(), Lines{"disconnectEth488"});
}

INSTANTIATE_TEST_SUITE_P(Names, AddressGateTest,
                         ::testing::Values(" 192.168.0.254", "192.168.0.254 ",
                                           "192.168.000.254", "192.168.0.25",
                                           "192.168.0.2540", "192.168.0.254\t",
                                           "localhost", "inst0"));

// Since the gate accepts no padding, the name that the server search puts in the box must arrive
// there unchanged.
TEST_F(LinkTest, AFoundServerPassesTheGate) {
  h.lib.servers = {"192.168.0.254"};
  gw::unit::FindServerClick(h.program);
  click();
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_EQ(h.lib.callsOf("create_link")[0].text, "192.168.0.254");
}

struct LinkFailure {
  const char* name;
  const char* op;  // the create_link or interface_name call that fails
  int which;       // 0: first call of op, 1: second
  std::int16_t status;
  const char* error;
  // Text left in txtResults after the failure. It is still "before" when the first link fails, as
  // nothing has been written yet, and names the address once that link stands.
  const char* progress;
};

class LinkFailureTest : public LinkTest,
                        public ::testing::WithParamInterface<LinkFailure> {};

TEST_P(LinkFailureTest, ShowsTheStatusAndLeavesNoLink) {
  const LinkFailure& f = GetParam();
  // Queues a success for each earlier call of the same op, so the failure lands on the intended
  // one. With which = 1, create_link first returns 0 and then the failing status.
  for (int i = 0; i < f.which; ++i) h.lib.script(f.op, {0, {}});
  h.lib.script(f.op, {f.status, {}});
  h.view.setText(Control::txtResults, "before");
  click();
  EXPECT_EQ(errorLine(), f.error);
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.st.Er, f.status);
  EXPECT_EQ(h.view.text(Control::txtResults), f.progress);
  // Holds for the later steps too: a first link that was already made is not kept in budlink when
  // the name query or the second link fails.
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_TRUE(h.lib.writes().empty());
  EXPECT_EQ(h.st.UpdateState, 0);
}

// The message wording depends on the sign: status 5 gives "error 5" with a space, while -1 gives
// "error-1", the minus sign taking the place of the space.
INSTANTIATE_TEST_SUITE_P(
    Steps, LinkFailureTest,
    ::testing::Values(LinkFailure{"first_link", "create_link", 0, 5,
                                  "Create interface link error 5 - Retry",
                                  "before"},
                      LinkFailure{"first_link_negative", "create_link", 0, -1,
                                  "Create interface link error-1 - Retry",
                                  "before"},
                      LinkFailure{"interface_name", "interface_name", 0, 3,
                                  "Interface name query error 3 - Retry",
                                  "Link created to 192.168.0.254"},
                      LinkFailure{"second_link", "create_link", 1, 2,
                                  "Create link to inst0 error 2 - Retry",
                                  "Link created to 192.168.0.254"},
                      LinkFailure{"second_link_negative", "create_link", 1, -7,
                                  "Create link to inst0 error-7 - Retry",
                                  "Link created to 192.168.0.254"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IfName {
  const char* name;
  bool passes;
};

class InterfaceNameTest : public LinkTest,
                          public ::testing::WithParamInterface<IfName> {};

// The test is a case-sensitive search for "inst" anywhere in the name, so gpib0inst passes and
// INST0 does not. A rejected name is reported in the progress text with a beep, not on the error
// line, and leaves no link in budlink.
TEST_P(InterfaceNameTest, OnlyANameHoldingInstGoesOn) {
  h.lib.interfaceName = GetParam().name;
  reply("DIAG:IDN?", "Other Maker, 1, 2, 3\n");
  click();
  EXPECT_FALSE(errorShown());
  if (GetParam().passes) {
    EXPECT_EQ(h.lib.callsOf("create_link").size(), 2u);
    // The text is fixed: it says inst0 even when the interface answered "inst" or "gpib0inst".
    EXPECT_EQ(h.view.text(Control::txtResults), "Link created to inst0");
    EXPECT_EQ(h.view.beeps, 0);
  } else {
    EXPECT_EQ(h.lib.callsOf("create_link").size(), 1u);
    EXPECT_EQ(h.view.text(Control::txtResults),
              "Alert!  Interface name not inst0");
    EXPECT_EQ(h.view.beeps, 1);
    EXPECT_EQ(h.st.budlink, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, InterfaceNameTest,
    ::testing::Values(IfName{"inst0", true}, IfName{"inst", true},
                      IfName{"gpib0inst", true}, IfName{"INST0", false},
                      IfName{"gpib0", false}, IfName{"", false}),
    [](const auto& info) {
      // GoogleTest needs a non-empty test name, so the empty interface name is listed as "empty".
      return std::string(info.param.name[0] ? "" : "empty") + info.param.name;
    });

TEST_F(LinkTest, LinksStandingMarkTrafficSoTheNextTickSkips) {
  reply("DIAG:IDN?", "Other Maker, 1, 2, 3\n");
  h.lib.script("device_write", {4, {}});  // no exchange marks it
  click();
  EXPECT_EQ(h.st.MsgSentFlg, 1);
}

// Unlike a failed link step, a failed identity read keeps the link: budlink stays 7 and the
// progress text still reports it. State and OldIDN stay as they were, so the next click starts
// from the same point.
TEST_F(LinkTest, FailedIdentityQueryEndsTheClick) {
  reply("DIAG:IDN?", "", 4);
  click();
  EXPECT_EQ(errorLine(), "Device Read Error 4");
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  EXPECT_EQ(h.st.UpdateState, 0);
  EXPECT_EQ(h.st.OldIDN, "");
  EXPECT_EQ(h.view.text(Control::txtResults), "Link created to inst0");
  EXPECT_EQ(h.st.budlink, 7);
}

// Clicks that end after the identity query with nothing more to do.
struct QuietCase {
  const char* name;
  // Seeded before the click together with oldIdn, and both are expected back unchanged.
  std::int16_t state;
  std::string oldIdn;
  std::string reply;
};

class QuietBranchTest : public LinkTest,
                        public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietBranchTest, LeavesTheLinkMessageAndChangesNothing) {
  const QuietCase& c = GetParam();
  h.st.UpdateState = c.state;
  h.st.OldIDN = c.oldIdn;
  // Enabled beforehand so that finding it disabled afterwards shows the click turned it off.
  h.view.setEnabled(Control::cmdLdFlash, true);
  reply("DIAG:IDN?", c.reply + "\n");
  click();
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  EXPECT_EQ(h.view.text(Control::txtResults), "Link created to inst0");
  EXPECT_EQ(serverResponse(), "");
  EXPECT_EQ(h.st.UpdateState, c.state);
  EXPECT_EQ(h.st.OldIDN, c.oldIdn);
  // A link click disables Prgm Flash first; only a date check or a check
  // of the unit that answers enables it again.
  EXPECT_FALSE(prgmFlash());
  EXPECT_EQ(h.view.beeps, 0);
  EXPECT_FALSE(errorShown());
}

// The maker is matched with its case, so a lower-case name counts as another maker. In state 0 an
// identity equal to OldIDN does not start the update over. The last case seeds neither SNstring
// nor macaddr, unlike a relink after a real first link, where Prgm Flash comes back.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietBranchTest,
    ::testing::Values(
        QuietCase{"other_maker", 0, "", "Other Maker, 5246, 1234567,Ver 1"},
        QuietCase{"maker_in_lower_case", 0, "",
                  "kelvra electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30"},
        QuietCase{"same_unit_after_completed_update", 0, kIdn, kIdn},
        QuietCase{"same_unit_already_identified", 1, kIdn, kIdn}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial number tells the units apart: 7654321 answers where 1234567 was captured, with the
// same model and revision. The captured identity and state 1 must survive, since overwriting them
// would tie the first unit's update to the second.
TEST_F(LinkTest, DifferentUnitInStateOneIsNotOfferedProgramming) {
  h.st.UpdateState = 1;
  h.st.OldIDN = kIdn;
  h.st.SNstring = "1234567";
  h.view.setEnabled(Control::cmdLdFlash, true);
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.06.30\n");
  click();
  EXPECT_FALSE(prgmFlash());
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"Link created to inst0",
                   "A different unit answered than the one identified on the "
                   "first link.",
                   "Prgm Flash is disabled. Exit and start this program again "
                   "to update this unit."}));
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_EQ(h.st.OldIDN, kIdn);
  EXPECT_EQ(h.st.SNstring, "1234567");
}

TEST_F(LinkTest, StateOneWithAnotherMakerIsRefusedToo) {
  h.st.UpdateState = 1;
  h.st.OldIDN = kIdn;
  h.view.setEnabled(Control::cmdLdFlash, true);
  reply("DIAG:IDN?", "Other Maker, 1, 2, 3\n");
  click();
  EXPECT_FALSE(prgmFlash());
}

// Here the same serial answers with revision 00.03 in place of 00.02, as after an update.
// CAL:LOCK? belongs to the first-link branch, so its absence shows that the captured values were
// not read again.
TEST_F(LinkTest, StateThreeGoesToTheVerification) {
  h.st.UpdateState = 3;
  h.st.OldIDN = "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30";
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25\n");
  click();
  // The verification moves the state on, and the first-link branch did
  // not run.
  EXPECT_NE(h.st.UpdateState, 3);
  EXPECT_NE(h.st.UpdateState, 1);
  const Lines sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "CAL:LOCK?"), 0);
}

// A relink to the unit whose programming is offered finds it by its serial
// number and MAC and offers Prgm Flash again, saying nothing more; one
// that ends early leaves it disabled, whoever answered.
TEST_F(LinkTest, PrgmFlashIsOfferedAgainOnlyOnceTheUnitIsChecked) {
  click();
  ASSERT_TRUE(prgmFlash());
  // Drops the first link's calls so that the command list and the MAC count below cover the relink
  // alone.
  h.lib.calls.clear();
  relink();
  EXPECT_TRUE(prgmFlash());
  EXPECT_EQ(h.view.text(Control::txtResults), "Link created to inst0");
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  EXPECT_EQ(h.lib.callsOf("mac_address").size(), 1u);

  // The interface query fails while another unit boots at the address.
  h.lib.script("interface_name", {-3, {}});
  relink();
  EXPECT_FALSE(prgmFlash());
  // The identity query times out.
  h.lib.script("device_read", {-5, {}});
  relink();
  EXPECT_FALSE(prgmFlash());
  // The MAC read fails: no check, no Prgm Flash.
  h.lib.script("mac_address", {-3, {}});
  relink();
  EXPECT_FALSE(prgmFlash());
  relink();
  EXPECT_TRUE(prgmFlash());
}

// Seeds what a first link would have captured, serial and MAC included, because in state 2 the
// click goes on to use it. The unit answers with revision 00.00, and OldIDN must not be replaced
// by that answer.
TEST_F(LinkTest, StateTwoDoesNotRunTheFirstLinkBranch) {
  h.st.UpdateState = 2;
  h.st.OldIDN = kIdn;
  h.st.SNstring = "1234567";
  h.st.macaddr = kMacBuffer;
  // Gives reads without a reply of their own a successful answer, so the completion can carry on
  // past the identity query.
  h.lib.setDefault("device_read", {0, "ok\n"});
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5246, 1234567,Rev 00.00 Ver 10.08.25\n");
  click();
  EXPECT_EQ(h.st.OldIDN, kIdn);
  EXPECT_NE(h.st.UpdateState, 1);
  const Lines sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "CAL:LOCK?"), 0);
  EXPECT_GT(sent.size(), 1u);  // the completion went on to talk to the unit
}

}  // namespace
}  // namespace gw::test
