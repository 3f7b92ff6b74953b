// The operator's interrupts (Ctrl-C, SIGTERM).  The first stops the run at
// its next safe point and cancels a question being asked on the terminal.
// A second stops the program at once: before it goes, it appends to the
// update record, and says on one line, what puts the unit right, as the
// run last left them.  Signal handlers are the process's: the state they
// read is the one global the program keeps.
#pragma once

#include <string>

namespace gw::console::interrupts {

// Installs the handlers; the line a first interrupt prints says what a
// second one costs.
void catchThem();
// A first interrupt arrived.
bool asked();
// Readable once an interrupt arrived, for a wait that must end at it;
// -1 before catchThem().
int wakeFd();
// What a second interrupt leaves: `recordLine` (whole, with its line feed;
// empty: none) appended to the file `recordPath`, and `said` printed on
// standard error.  Kept current by the run as it goes.
void setLastWord(const std::string& recordPath, const std::string& recordLine,
                 const std::string& said);

}  // namespace gw::console::interrupts
