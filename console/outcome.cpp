#include "console/outcome.h"

#include "unit/firmware_date.h"

namespace gw::console {

namespace {

using core::Control;

bool errorShown(const core::Program& p) {
  return p.view.isVisible(Control::txtError);
}

}  // namespace

Outcome makeOutcome(Exit exit, std::string message) {
  Outcome o;
  o.exit = exit;
  o.message = std::move(message);
  return o;
}

std::string_view exitName(Exit e) {
  switch (e) {
    case Exit::Verified:
      return "verified";
    case Exit::OtherFailure:
      return "failed";
    case Exit::Usage:
      return "usage";
    case Exit::NothingToDo:
      return "nothing-to-do";
    case Exit::Untouched:
      return "failed-unit-untouched";
    case Exit::AfterFlash:
      return "failed-after-flash";
  }
  return "failed";
}

std::optional<Outcome> judgeFirstLink(const core::Program& p) {
  const core::ProgramState& s = p.state;
  if (s.UpdateState == core::stage::kNoUnit) {
    if (errorShown(p))
      return makeOutcome(
          Exit::Untouched,
          "The link failed: nothing was sent that changes the unit.");
    if (s.budlink == 0)
      return makeOutcome(Exit::Untouched, "No link was made to " + s.SrvrName +
                                              ": nothing was sent to it.");
    return makeOutcome(Exit::NothingToDo,
                       "The unit at " + s.SrvrName + " does not answer as a " +
                           std::string(core::release::kManufacturer) +
                           " unit: nothing to do.");
  }
  if (errorShown(p))
    return makeOutcome(Exit::Untouched,
                       "The unit check failed: nothing was programmed, and the "
                       "unit is as it was.");
  if (!p.view.isEnabled(Control::cmdLdFlash))
    return makeOutcome(Exit::NothingToDo,
                       "This program does not update this unit (see above): "
                       "nothing to do.");
  if (p.view.text(Control::txtResults).find(unit::kNoUpdateNeeded) !=
      std::string::npos)
    return makeOutcome(Exit::NothingToDo,
                       "The unit runs firmware " +
                           std::string(core::release::kFirmwareDate) +
                           " already: nothing to do.");
  // The window leaves that choice to the operator, who reads that the
  // record was not written; unattended, the identity would live only in
  // this process.
  if (s.RecordId.empty())
    return makeOutcome(
        Exit::Untouched,
        "The update record could not be written, so nothing is "
        "programmed: the unit's identity would live only in this "
        "program.");
  return std::nullopt;
}

std::optional<Outcome> judgeProgramming(const core::Program& p) {
  const core::ProgramState& s = p.state;
  if (s.UpdateState == core::stage::kProgrammed) return std::nullopt;
  if (s.FlashReached)
    return makeOutcome(Exit::AfterFlash, "Programming did not finish.");
  if (errorShown(p))
    return makeOutcome(Exit::Untouched,
                       "Programming stopped before anything reached the unit: "
                       "the unit is as it was.");
  return makeOutcome(
      Exit::Untouched,
      "The warning was not answered OK: nothing was programmed.");
}

std::optional<Outcome> judgeRestoreLink(const core::Program& p) {
  if (p.state.UpdateState == core::stage::kRestored) return std::nullopt;
  return makeOutcome(Exit::AfterFlash, "The unit's identity was not restored.");
}

Outcome judgeVerifyLink(const core::Program& p) {
  const core::ProgramState& s = p.state;
  if (s.UpdateState == core::stage::kNoUnit && !s.FlashReached &&
      !errorShown(p))
    return makeOutcome(Exit::Verified,
                       "The unit runs firmware " +
                           std::string(core::release::kFirmwareDate) +
                           " with its identity restored and verified.");
  return makeOutcome(Exit::AfterFlash, "The update was not verified.");
}

}  // namespace gw::console
