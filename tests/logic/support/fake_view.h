// A window without a screen: keeps every control's text, visible and
// enabled state, and a log of what was done in order.  Setting the server
// box's text to something new runs onServerBoxChange, as the real window
// does.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/operator_view.h"

namespace gw::test {

struct ShownBox {
  std::string prompt;
  std::string title;
  gw::core::MsgButtons buttons;
};

class FakeView : public gw::core::OperatorView {
 public:
  FakeView();

  void setText(gw::core::Control c, const std::string& text) override;
  std::string text(gw::core::Control c) const override;
  void setVisible(gw::core::Control c, bool visible) override;
  bool isVisible(gw::core::Control c) const override;
  void setEnabled(gw::core::Control c, bool enabled) override;
  bool isEnabled(gw::core::Control c) const override;
  void repaintNow(gw::core::Control c) override;
  void clearServerList() override;
  void addServerItem(int index, const std::string& name) override;
  std::string serverItem(int index) const override;
  int serverCount() const override;
  gw::core::MsgAnswer messageBox(const std::string& prompt,
                                 const std::string& title,
                                 gw::core::MsgButtons buttons) override;
  std::optional<std::size_t> chooseOne(
      const std::string& prompt, const std::string& title,
      const std::vector<gw::core::ChoiceItem>& items) override;
  void beep() override;
  bool openHelp(const std::string& file, gw::core::HelpTopic topic) override;
  void quit() override;

  // Types into the server box as the operator would.
  void typeServerName(const std::string& text) {
    setText(gw::core::Control::combSrvrs, text);
  }

  // Answers for the next message boxes, in order; a box with no scripted
  // answer fails the test and answers with its first button.
  std::deque<gw::core::MsgAnswer> answers;
  std::vector<ShownBox> boxes;
  // Picks for the next boxes that ask which unit an erased one is: an
  // index, or nothing for none; a box with no scripted pick fails the test
  // and picks none.
  std::deque<std::optional<std::size_t>> picks;
  // What each such box offered.
  std::vector<std::vector<gw::core::ChoiceItem>> choices;
  std::vector<std::string> serverList;
  int beeps = 0;
  bool quitCalled = false;
  bool helpResult = true;
  std::vector<std::pair<std::string, gw::core::HelpTopic>> helpOpened;
  // Every operation in order: "text txtResults=...", "show txtError",
  // "hide txtError", "enable cmdLink", "disable cmdLink", "repaint txtResults",
  // "beep", "box <title>", "help <file>", "quit", "clear list", "add 0 <name>".
  std::vector<std::string> log;
  std::function<void()> onServerBoxChange;
  // Runs while a message box is open, as the window's events do then.
  std::function<void(const std::string& title)> whileBoxOpen;

  // The progress window's lines (split at CR LF).
  std::vector<std::string> progressLines() const;
  // What was in a box each time it was repainted.
  std::vector<std::string> repaints(gw::core::Control c) const;

 private:
  std::map<gw::core::Control, std::string> texts_;
  std::map<gw::core::Control, bool> visible_;
  std::map<gw::core::Control, bool> enabled_;
  std::vector<std::pair<gw::core::Control, std::string>> repaints_;
};

}  // namespace gw::test
