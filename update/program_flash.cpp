#include "update/program_flash.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/own_unit.h"
#include "core/recording.h"
#include "link/own_unit_check.h"
#include "link/send_command.h"
#include "link/upkeep.h"
#include "update/release_check.h"
#include "update/save_and_reboot.h"
#include "update/web_list.h"

namespace gw::update {

namespace {

struct FlashStep {
  std::string progress;
  std::int32_t area;
  std::string image;
  // The error line: prefix, NumText of the status, suffix.
  std::string errorPrefix;
  std::string errorSuffix;
};

std::array<FlashStep, 3> flashSteps() {
  const std::string factory(core::release::kFactoryImage);
  return {{
      {"Programming Boot Sector", core::area::kBoot,
       std::string(core::release::kBootImage), "Boot Block Program Error",
       " File missing or not found"},
      {"Programming Factory Code Sector with revision " +
           std::string(core::release::kRevision),
       core::area::kFactoryCode, factory, "Program space 0 Program Error",
       ".  " + factory + " file missing or not found"},
      {"Clearing User Program Sector.", core::area::kUserProgram,
       std::string(core::release::kBlankImage), "Program space 1 Program Error",
       ""},
  }};
}

void showProgress(core::Program& p, const std::string& text) {
  core::SetProgress(p, text);
  p.view.repaintNow(core::Control::txtResults);
}

// Without the record, what the reflash erases would live only in this
// program: the operator decides.
bool goOnWithoutRecord(core::Program& p) {
  const core::ProgramState& s = p.state;
  return p.view.messageBox(
             "The update record could not be written in " + p.record.where() +
                 " (" + s.RecordTrouble +
                 ").  If this update is interrupted, the unit's serial "
                 "number, MAC address, user identity and calibration lock "
                 "are kept only by this program while it runs." +
                 s.NL + s.NL +
                 "To keep the record in a folder that can be written, "
                 "answer No, quit, and start the program again with "
                 "XDG_STATE_HOME set to that folder." +
                 s.NL + s.NL + "Program the unit anyway?",
             std::string(kNoRecordTitle),
             core::MsgButtons::YesNoDefaultNo) == core::MsgAnswer::Yes;
}

// Tells that a file of the release failed its check: nothing was sent.
FlashOutcome refuseRelease(core::Program& p, const ReleaseFault& f) {
  p.state.ReleaseProblem = describeFault(p, f);
  core::SetProgress(p, p.state.ReleaseProblem + ".");
  core::AppendLine(p, "Nothing was sent to the unit.");
  core::AppendLine(p,
                   "Put the release's files there, then press Prgm Flash "
                   "again.");
  p.view.repaintNow(core::Control::txtResults);
  return FlashOutcome::ReleaseRefused;
}

// The whole release, checked before the warning: an image that fails is
// refused with its step's own error line; a web page that fails leaves the
// choice to go on without the pages.  False when refused.
bool releaseChecked(core::Program& p, bool& skipPages, FlashOutcome& refused) {
  const auto steps = flashSteps();
  if (const auto bad = badImage(p)) {
    const FlashStep& step = steps[static_cast<std::size_t>(*bad->step)];
    core::ShowError(
        p, step.errorPrefix + core::NumText(bad->status) + step.errorSuffix);
    refused = refuseRelease(p, *bad);
    return false;
  }
  const auto page = badWebPage(p);
  if (!page) return true;
  const core::ProgramState& s = p.state;
  if (p.view.messageBox(describeFault(p, *page) +
                            ".  The unit's web pages can't be replaced "
                            "from this release." +
                            s.NL + s.NL +
                            "Program the unit without replacing its web "
                            "pages?",
                        std::string(kBadPagesTitle),
                        core::MsgButtons::YesNoDefaultNo) ==
      core::MsgAnswer::Yes) {
    skipPages = true;
    return true;
  }
  refused = refuseRelease(p, *page);
  return false;
}

// Who answers, before anything is sent that changes the unit: this run's
// unit, as the first link captured it (or, once a flash step reached it,
// erased or partly restored).  The check tells the operator when not.
bool unitChecked(core::Program& p) {
  core::ProgramState& s = p.state;
  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) return false;
  const link::OwnUnitCheck own = link::checkOwnUnit(p, s.Instring);
  if (own.own != link::OwnUnit::Yes) return false;
  if (!s.FlashReached && core::holdsIdentity(core::capturedUnit(s)) &&
      own.match != core::UnitMatch::Captured) {
    link::refuseOtherUnit(p);
    return false;
  }
  return true;
}

// What the reflash erases is on disk before any of it can reach the unit;
// without it the operator decides.
bool recorded(core::Program& p) {
  core::ProgramState& s = p.state;
  core::recordCapture(p);
  return core::recordHoldsUnit(s) || goOnWithoutRecord(p);
}

// The first link left the lock set where the record could not hold that
// it was: it is cleared right before the first flash step.
bool lockCleared(core::Program& p) {
  core::ProgramState& s = p.state;
  if (s.Lockstate != 1 || s.LockCleared || s.FlashReached) return true;
  core::recordLockChange(p, core::LockChange::Cleared);
  s.LockCleared = true;
  if (s.LockClearedBy.empty()) s.LockClearedBy = s.RecordId;
  s.CmdText = "CAL:LOCK 0";
  link::SendCommand(p, s.budlink, s.CmdText);
  return s.Er == 0;
}

}  // namespace

FlashOutcome ProgramFlash(core::Program& p) {
  using core::Control;
  using core::MsgAnswer;
  using core::MsgButtons;
  core::ProgramState& s = p.state;
  core::RecordTroubleNote note(p);

  bool skipPages = false;
  s.ReleaseProblem.clear();
  FlashOutcome refused = FlashOutcome::ReleaseRefused;
  if (!releaseChecked(p, skipPages, refused)) return refused;

  const MsgAnswer go = p.view.messageBox(
      "This process will replace all 5217 program files.  Any interruption "
      "or power failure during the process may damage your unit",
      std::string(kWarningTitle), MsgButtons::OkCancel);
  if (go == MsgAnswer::Cancel) return FlashOutcome::Cancelled;

  if (!unitChecked(p)) {
    p.view.setEnabled(Control::cmdLdFlash, false);
    s.FlashOffered = false;
    return FlashOutcome::NotSent;
  }
  if (!recorded(p)) return FlashOutcome::RecordDeclined;
  if (!lockCleared(p)) return FlashOutcome::NotSent;
  // Before the first step: a step may reach the unit before its answer
  // comes back.  A record that can't say so is as good as none; where the
  // operator went on without one already, that is not asked again.
  const bool startRecorded = !s.FlashReached && core::recordHoldsUnit(s);
  if (startRecorded) {
    core::recordStage(p, core::UpdateStage::FlashStarted);
    if (!s.RecordTrouble.empty() && !goOnWithoutRecord(p))
      return FlashOutcome::RecordDeclined;
  }

  showProgress(p, "Warning - Do not Exit this program until told to do so");
  p.view.beep();

  for (const FlashStep& step : flashSteps()) {
    showProgress(p, step.progress);
    s.Er = p.lib.flash_file(step.area, step.image);
    // Unless the library refused the step before sending anything, the
    // unit may now hold erased identity fields.
    if (core::status::mayHaveReachedUnit(s.Er)) {
      s.FlashReached = true;
      s.LockCleared = false;
    }
    if (s.Er != 0) {
      core::ShowError(
          p, step.errorPrefix + core::NumText(s.Er) + step.errorSuffix);
      // The step's own line names one cause for every status: the
      // library's word says which.
      core::AppendLine(p, "Cause: " + p.lib.statusText(s.Er));
      core::recordFailure(p);
      if (s.FlashReached) return FlashOutcome::Failed;
      // Refused on the PC: the record takes its "flash started" back.
      if (startRecorded) core::recordStage(p, core::UpdateStage::NothingSent);
      return FlashOutcome::NotSent;
    }
  }
  showProgress(
      p, "UUT Firmware successfully programmed - starting HTML file load.");
  link::Pause(p, 1);

  // The operator chose to go on without the pages that can't be loaded.
  const MsgAnswer web =
      skipPages
          ? MsgAnswer::No
          : p.view.messageBox("Replace current HTML pages with factory pages?",
                              std::string(kWebPagesTitle), MsgButtons::YesNo);
  if (web == MsgAnswer::Yes) {
    showProgress(p, "Loading factory HTML pages into flash.");
    std::string list = WebPageList(s.WebFiles, s.WebFileCount);
    s.Er = p.lib.flash_webservice(list);
    if (s.Er != 0) {
      // The sequence ends here: state and buttons stay as they are, so
      // Prgm Flash can run again, and the error stays on screen.
      core::SetProgress(p, "");
      core::ShowError(
          p, "Webservice flash save error" + core::NumText(s.Er) + " - Retry.");
      core::SetProgress(p, "Cause: " + p.lib.statusText(s.Er));
      core::recordFailure(p);
      p.view.setEnabled(Control::cmdReboot, false);
      return FlashOutcome::Failed;
    }
    showProgress(p, "Factory HTML pages successfully loaded into flash.");
    link::Pause(p, 1);
  }

  s.UpdateState = core::stage::kProgrammed;
  core::recordStage(p, core::UpdateStage::Programmed);
  core::AppendLine(p, "UUT firmware successfully updated.");
  link::Pause(p, 1);
  if (SaveAndReboot(p) == SaveOutcome::Rebooted) return FlashOutcome::Rebooted;
  core::recordFailure(p);
  return FlashOutcome::NotRebooted;
}

}  // namespace gw::update
