// An update whose programming stops part-way: the unit may have lost its
// identity already, and the operator goes on by relinking and programming
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/buffer_text.h"
#include "tests/logic/unit/link_rig.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;

const std::string kUserIdn = "Bench 7 rack B";
const std::string kRestored =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
const std::string kProgramAgain =
    "Programming not finished: press Prgm Flash again.";

struct PartialCase {
  const char* name;
  std::vector<int> flashStatuses;  // the flash steps of the first attempt
  int webStatus;
  std::string error;
  // What the unit answers on the relink: the reflash erased its identity.
  std::string relinkIdn;
  std::string relinkMac = "00:00:00";
};

class PartialFlash : public LinkTest,
                     public ::testing::WithParamInterface<PartialCase> {
 protected:
  PartialFlash() {
    reply("CAL:LOCK?", "1\n");
    reply("CAL:IDN?", kUserIdn + "\n");
    // The unit takes the MAC address written to it.
    h.lib.onCall = [this](const Call& call) {
      if (call.op == "mac_address" && call.arg == 1)
        h.lib.mac = gw::core::TextBeforeNul(call.buffer);
    };
  }
  void programFlash(std::deque<MsgAnswer> answers) {
    h.view.answers = std::move(answers);
    gw::update::ProgramFlash(h.program);
  }
};

TEST_P(PartialFlash, RelinkAndProgramAgainRestoresTheFirstIdentity) {
  const PartialCase& c = GetParam();
  click();
  ASSERT_TRUE(prgmFlash());
  for (int status : c.flashStatuses) h.lib.script("flash_file", {status, {}});
  h.lib.script("flash_webservice", {c.webStatus, {}});
  programFlash({MsgAnswer::Ok, MsgAnswer::Yes});
  ASSERT_EQ(errorLine(), c.error);
  ASSERT_EQ(h.st.UpdateState, 1);

  // The relink finds the unit as the partial flash left it; an erased one
  // that no other known update may be is this one's, without a question.
  reply("DIAG:IDN?", c.relinkIdn + "\n");
  h.lib.mac = c.relinkMac;
  const std::size_t boxesBefore = h.view.boxes.size();
  click();
  ASSERT_EQ(h.view.boxes.size(), boxesBefore);
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"Link created to inst0", kProgramAgain}));
  EXPECT_TRUE(prgmFlash());
  EXPECT_EQ(h.st.OldIDN, kIdn);

  programFlash({MsgAnswer::Ok, MsgAnswer::Yes});
  ASSERT_EQ(h.st.UpdateState, 2) << errorLine();

  // Second link: what the first link captured goes back to the unit.
  h.lib.calls.clear();
  reply("DIAG:IDN?", kRestored + "\n");
  relink();
  const Lines sent = commands();
  for (const std::string& expected : Lines{"DIAG:REV 00.03", "DIAG:SN 1234567",
                                           "CAL:IDN " + kUserIdn, "CAL:LOCK 1"})
    EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end())
        << expected;
  std::vector<Call> macWrites;
  for (const Call& call : h.lib.callsOf("mac_address"))
    if (call.arg == 1) macWrites.push_back(call);
  ASSERT_EQ(macWrites.size(), 1u);
  EXPECT_EQ(macWrites[0].buffer, kMacBuffer);
  ASSERT_EQ(h.st.UpdateState, 3);

  // Third link: verified.
  relink();
  EXPECT_EQ(h.view.progressLines().back(), "You may now exit this program.");
  EXPECT_EQ(h.st.UpdateState, 0);

  // One update in the record, from the captured identity to verified.
  ASSERT_EQ(h.record.captured.size(), 1u);
  EXPECT_EQ(h.record.captured[0].serial, "1234567");
  EXPECT_EQ(h.record.captured[0].userIdentity, kUserIdn);
  // "flash started" once, before the first attempt's first step.
  EXPECT_EQ(h.record.log,
            (Lines{"began u1", "lock u1 1", "lock-change u1 cleared",
                   "user-identity u1", "mac u1 0A:1B:2C",
                   "stage u1 flash started", "failure u1 " + c.error,
                   "stage u1 programmed", "stage u1 identity restored",
                   "stage u1 saved", "stage u1 verified"}));
}

const std::string kErased =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";

INSTANTIATE_TEST_SUITE_P(
    Steps, PartialFlash,
    ::testing::Values(
        PartialCase{"user_program_step_refused",
                    {0, 0, 105},
                    0,
                    "Program space 1 Program Error 105",
                    kErased},
        PartialCase{"factory_step_timed_out",
                    {0, -3},
                    0,
                    "Program space 0 Program Error-3.  M5246Relr3.bin file "
                    "missing or not found",
                    kErased},
        PartialCase{"web_page_load_refused",
                    {0, 0, 0},
                    110,
                    "Webservice flash save error 110 - Retry.",
                    kErased},
        // The boot step may leave the identity as it was.
        PartialCase{"boot_step_refused",
                    {105},
                    0,
                    "Boot Block Program Error 105 File missing or not found",
                    kIdn,
                    "0A:1B:2C"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, RelinkAfterAStepRefusedOnThePcIsLikeAnyRelinkInStateOne) {
  click();
  h.lib.script("flash_file", {-20, {}});
  h.view.answers = {MsgAnswer::Ok};
  gw::update::ProgramFlash(h.program);
  ASSERT_FALSE(h.st.FlashReached);

  click();
  EXPECT_EQ(h.view.progressLines(), Lines{"Link created to inst0"});
  EXPECT_TRUE(prgmFlash());
}

}  // namespace
}  // namespace gw::test
