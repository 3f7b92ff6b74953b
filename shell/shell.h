// The handlers of the window that stand outside the update flow: start-up,
// exit and the server box's Change event (help: shell/help.h).
#pragma once

#include <string_view>

#include "core/program.h"

namespace gw::shell {

// The title of the box that asks before quitting an update that is not
// complete.
inline constexpr std::string_view kQuitTitle = "Update not complete";
// The title of the box that says the lock could not be set again.
inline constexpr std::string_view kLockTitle = "Calibration lock not set";

// How a click on Exit ended.
enum class QuitOutcome {
  // The operator kept the program running.
  Stayed,
  Quit,
  // Quit, leaving unlocked the unit whose lock the first link cleared.
  QuitUnlocked,
};

// The window's Load event, before it is first shown.
void StartUp(core::Program& p);
// The Exit button: once a flash step has reached the unit, and until the
// update is verified, asks first (No keeps everything); sets again a
// calibration lock that the first link cleared when nothing has set it
// since and no flash step has reached the unit, on that unit only, and
// says so when it cannot; ends the link and the connection, then the
// program.
QuitOutcome ExitClick(core::Program& p);
// Closing the window from its frame: asks and ends the session as Exit
// does, without quit(); false keeps the window open.  True at once after
// Exit has agreed to quit.
bool CloseRequested(core::Program& p);
// Any change of the server box's text.
void ServerBoxChange(core::Program& p);

}  // namespace gw::shell
