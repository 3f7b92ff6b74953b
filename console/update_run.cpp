#include "console/update_run.h"

#include "console/restore_check.h"
#include "console/run_end.h"
#include "core/buffer_text.h"

namespace gw::console {

namespace {

// Run again on a unit whose update was cut short, the first link finds
// the release there already and nothing to do; what the unit lost is in
// the record.
void hintErased(Outcome& o, const core::ProgramState& s) {
  if (s.UpdateState != core::stage::kIdentified ||
      !looksErased(s.OldIDN, core::TextBeforeNul(s.macaddr)))
    return;
  o.message +=
      "\nThis unit looks erased (serial number " + std::string(kErasedSerial) +
      " or MAC " + std::string(kErasedMac) +
      "): if an update of it was cut short, write its identity back with: "
      "gateway-update-cli restore";
}

}  // namespace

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

Outcome runUpdate(Driver& d, Events& events, const BoxAnswers& answers) {
  // Both boxes come after the first link has cleared the calibration lock:
  // a run that could not answer them must not begin.
  if (auto o = unanswerable(answers, true)) return report(events, *o);
  const core::Program& p = d.program();

  d.startUp();
  d.findServer();
  d.link();
  if (auto o = judgeFirstLink(p)) {
    if (o->exit == Exit::NothingToDo) hintErased(*o, p.state);
    return finishRun(d, events, *o);
  }
  d.programFlash();
  if (auto o = judgeProgramming(p)) return finishRun(d, events, *o);
  if (!d.relink()) return finishRun(d, events, notBack(d, Exit::AfterFlash));
  if (auto o = judgeRestoreLink(p)) return finishRun(d, events, *o);
  if (!d.relink()) return finishRun(d, events, notBack(d, Exit::AfterFlash));
  return finishRun(d, events, judgeVerifyLink(p));
}

}  // namespace gw::console
