// An operator at the real window: clicks its buttons, answers its message
// boxes from a script, and walks the whole update the way the help tells a
// person to.  Used by the end-to-end tests and by the demo on a machine
// without a display.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/frm1.h"

class QMessageBox;
class QTimer;

namespace gw::test {

class Operator {
 public:
  explicit Operator(window::Frm1& window);
  ~Operator();

  // The answer for the next box with this title.  A box without a scripted
  // answer is recorded in unexpectedBoxes and answered with its last button
  // (Cancel or No), the safe choice.
  void answer(const std::string& title, core::MsgAnswer a);
  // The answer for every box with this title that no answer() is waiting
  // for.
  void alwaysAnswer(const std::string& title, core::MsgAnswer a);
  // The serial number on the label of the unit at the address, as the
  // operator reads it when a box asks which unit an erased one is: the
  // box's update that carries it is picked, else none.  Unset, such a box
  // is unexpected and none is picked.
  void readsLabel(const std::string& serial) { label_ = serial; }

  // On a real screen: the window's own message boxes open, and each is
  // answered by a click on its button once it has been on the screen a
  // moment; `seen` is called with its title before the click.
  void answerOnScreen(std::function<void(const std::string& title)> seen);

  // Clicks the button as a person would; false when it is disabled.
  bool click(core::Control c);
  // Clicks Find Server until the server box holds `address` or the
  // deadline passes (the unit may still be rebooting).
  bool findUnit(const std::string& address, double deadlineSeconds);

  std::string text(core::Control c) const;
  bool enabled(core::Control c) const;
  bool errorShown() const;
  // The error line's text when it is shown, else empty.
  std::string shownError() const;
  core::Program& program() { return window_.program(); }

  // Called after every click with a short name of the step.
  std::function<void(const std::string& step)> afterStep;
  std::vector<std::string> unexpectedBoxes;
  std::vector<std::string> boxesShown;

 private:
  core::MsgAnswer answerFor(const std::string& prompt, const std::string& title,
                            core::MsgButtons buttons);
  std::optional<std::size_t> pickFor(
      const std::string& prompt, const std::string& title,
      const std::vector<core::ChoiceItem>& items);
  void answerOpenBox();

  window::Frm1& window_;
  std::deque<std::pair<std::string, core::MsgAnswer>> answers_;
  std::map<std::string, core::MsgAnswer> standing_;
  std::string label_;
  std::function<void(const std::string& title)> seen_;
  std::unique_ptr<QTimer> boxWatch_;
  QMessageBox* openBox_ = nullptr;
  int boxLooks_ = 0;
};

// The whole update as the help describes it: find the unit, link, program
// the flash with the web pages, then find and relink twice.  Returns an
// empty text when the window ends with the verified message, else what went
// wrong at which step.
std::string walkUpdate(Operator& op, const std::string& address,
                       double relinkDeadlineSeconds);

// The verified message's two lines and the line after them.
inline constexpr const char* kVerified =
    "The unit has been reprogrammed and \r\n"
    "the IDN string has been updated and verified.\r\n"
    "You may now exit this program.";

}  // namespace gw::test
