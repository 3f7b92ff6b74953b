// The window's twin on a terminal: the operator view that the handlers
// talk to, keeping each control's text and state as the window would, and
// telling the progress window's and the server response box's new lines,
// the error line and the message boxes as events.  The boxes are answered
// by BoxAnswers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/box_answers.h"
#include "console/events.h"
#include "core/operator_view.h"

namespace gw::console {

class ConsoleView : public core::OperatorView {
 public:
  ConsoleView(Events& events, BoxAnswers& answers);

  void setText(core::Control c, const std::string& text) override;
  std::string text(core::Control c) const override;
  void setVisible(core::Control c, bool visible) override;
  bool isVisible(core::Control c) const override;
  void setEnabled(core::Control c, bool enabled) override;
  bool isEnabled(core::Control c) const override;
  void repaintNow(core::Control) override {}
  void clearServerList() override { servers_.clear(); }
  void addServerItem(int index, const std::string& name) override;
  std::string serverItem(int index) const override;
  int serverCount() const override;
  core::MsgAnswer messageBox(const std::string& prompt,
                             const std::string& title,
                             core::MsgButtons buttons) override;
  std::optional<std::size_t> chooseOne(
      const std::string& prompt, const std::string& title,
      const std::vector<core::ChoiceItem>& items) override;
  // The error line is told; a bell at each error adds nothing to it.
  void beep() override {}
  // No help viewer on a terminal: the man page and --help serve.
  bool openHelp(const std::string&, core::HelpTopic) override { return false; }
  void quit() override { quit_ = true; }

  // A step begins: told, and an error line like the last one is told
  // again within it.
  void step(const std::string& name);
  // The console's own word.
  void note(const std::string& text);
  bool quitAsked() const { return quit_; }
  // While a reboot is waited for, "No Servers found" is told as a note.
  void waitingForUnit(bool on) { waitingForUnit_ = on; }

  // The server box's Change handler, run on every change of its text as
  // the window runs it.
  std::function<void()> onServerBoxChange;
  // The updates that the last box which asked which unit an erased unit
  // is offered; empty when none asked.
  const std::vector<core::ChoiceItem>& lastChoice() const {
    return lastChoice_;
  }
  void forgetChoice() { lastChoice_.clear(); }

 private:
  void tellNewLines(TextBox box, const std::string& before,
                    const std::string& after);

  Events& events_;
  BoxAnswers& answers_;
  std::map<core::Control, std::string> texts_;
  std::map<core::Control, bool> visible_;
  std::map<core::Control, bool> enabled_;
  std::vector<std::string> servers_;
  // The error line last told, and whether anything was told after it: the
  // same error shown again with nothing between (a search repeated while
  // the unit reboots) is not told twice.
  std::string lastError_;
  bool toldSinceError_ = true;
  bool waitingForUnit_ = false;
  std::vector<core::ChoiceItem> lastChoice_;
  bool quit_ = false;
};

}  // namespace gw::console
