// What the console tells the operator or a script, event by event: the
// text view prints them for a person, the JSON view one object each.
#pragma once

#include <string>

#include "console/outcome.h"
#include "core/operator_view.h"

namespace gw::console {

// The two boxes whose lines are told as they change.
enum class TextBox { Progress, ServerResponse };

class Events {
 public:
  virtual ~Events() = default;

  // A step of the update begins: the click it stands for.
  virtual void step(const std::string& name) = 0;
  // A line that has newly appeared in a box.
  virtual void line(TextBox box, const std::string& text) = 0;
  // The error line was shown with this text.
  virtual void error(const std::string& text) = 0;
  // A message box opens; for a question its answer follows.
  virtual void box(const std::string& title, const std::string& prompt,
                   core::MsgButtons buttons) = 0;
  // How the last box was answered, and by what: "--yes", "terminal", ...
  virtual void answered(core::MsgAnswer answer, const std::string& by) = 0;
  // A box that asks which of several updates an erased unit is; what was
  // picked ("update ID", "none"), and by what, follows.
  virtual void choice(const std::string& title, const std::string& prompt) = 0;
  virtual void picked(const std::string& what, const std::string& by) = 0;
  // The console's own word, not one of the handlers' texts.
  virtual void note(const std::string& text) = 0;
  virtual void result(const Outcome& outcome) = 0;
  // A question waits on the terminal: nothing else writes there meanwhile.
  virtual void asking(bool) {}
};

// An answer as the events name it: "OK", "Cancel", "Yes", "No".
const char* answerName(core::MsgAnswer a);

}  // namespace gw::console
