#include "console/update_run.h"

#include "console/run_end.h"
#include "update/release_check.h"

namespace gw::console {

std::optional<Outcome> unanswerable(const BoxAnswers& answers, bool programs) {
  if (!programs) return std::nullopt;
  std::string missing;
  if (!answers.warningAnswerable())
    missing += "\nThe warning before programming needs an answer: --yes.";
  if (!answers.webPagesAnswerable())
    missing +=
        "\nThe web pages question needs an answer: --web-pages yes or "
        "--web-pages no.";
  if (missing.empty()) return std::nullopt;
  return makeOutcome(Exit::Usage,
                     "No terminal to ask on, and no flag answers:" + missing +
                         "\nNothing was sent to the unit.");
}

std::optional<Outcome> releaseRefused(core::Program& p,
                                      const BoxAnswers& answers) {
  auto bad = update::badImage(p);
  if (!bad && answers.webPagesWanted()) bad = update::badWebPage(p);
  if (!bad) return std::nullopt;
  return makeOutcome(
      Exit::Untouched,
      "The release is not whole: " + update::describeFault(p, *bad) +
          ".  Nothing was sent to the unit: put the release's "
          "files there and run the command again.");
}

Outcome runUpdate(Driver& d, Events& events, const BoxAnswers& answers) {
  // Both boxes come after the first link has cleared the calibration lock:
  // a run that could not answer them must not begin.
  if (auto o = unanswerable(answers, true)) return report(events, *o);
  core::Program& p = d.program();

  d.startUp();
  // The whole release before the unit is touched: the first link clears
  // its calibration lock.
  if (auto o = releaseRefused(p, answers)) return report(events, *o);
  d.findServer();
  const unit::LinkOutcome first = d.link();
  // The one thing on the unit's label, before anything erases it.
  if (!p.state.SNstring.empty() && p.state.UpdateState != 0 &&
      (first == unit::LinkOutcome::Offered ||
       first == unit::LinkOutcome::Current))
    d.view().note("Serial number (as on the unit's label): " +
                  p.state.SNstring);
  if (first == unit::LinkOutcome::NotLinked && !d.othersFound().empty()) {
    Outcome o = makeOutcome(
        Exit::Untouched,
        "No link was made to " + p.state.SrvrName +
            ": nothing was sent to it.\n" +
            answeredElsewhere(d.othersFound(), d.settings().address));
    return finishRun(d, events, o);
  }
  if (auto o = judgeFirstLink(p, first, d.offered(), answers.canPick()))
    return finishRun(d, events, *o);
  // An erased unit whose update of the record was taken on has had its
  // identity written back on this link already.
  if (first != unit::LinkOutcome::Restored) {
    if (auto o = programAndRestore(d)) return finishRun(d, events, *o);
  }
  const auto verified = d.relink();
  if (!verified) return finishRun(d, events, notBack(d, Exit::AfterFlash));
  return finishRun(d, events, judgeVerifyLink(*verified));
}

std::optional<Outcome> programAndRestore(Driver& d) {
  const core::Program& p = d.program();
  const auto flash = d.programFlash();
  if (!flash)
    return makeOutcome(
        p.state.FlashReached ? Exit::AfterFlash : Exit::Untouched,
        "Prgm Flash is not offered.");
  if (auto o = judgeProgramming(p, *flash)) return o;
  const auto restored = d.relink();
  if (!restored) return notBack(d, Exit::AfterFlash);
  return judgeRestoreLink(*restored, d.offered(), d.canPick());
}

}  // namespace gw::console
