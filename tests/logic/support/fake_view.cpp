/*
 * Stands in for the operator's window, holding control states in maps and recording what the
 * program does to them. Setters store the new state and then log it, so a test can check both the
 * end result and the order of steps. Message boxes and choices do not wait: they take the next
 * answer from a queue that the test fills beforehand, and an empty queue fails the test. Two hooks
 * let program code run in the middle of an operation, as window events would.
 */
#include "tests/logic/support/fake_view.h"

#include <gtest/gtest.h>

namespace gw::test {

using gw::core::Control;
using gw::core::controlName;

FakeView::FakeView() {
  // Every control gets an entry because isVisible() and isEnabled() use at(), which throws for a
  // missing one. The cast needs the Control values to run from 0 in step with kControlNames.
  for (std::size_t i = 0; i < gw::core::kControlNames.size(); ++i) {
    const auto c = static_cast<Control>(i);
    visible_[c] = c != Control::txtError && c != Control::lblLinkErr;
    enabled_[c] = true;
  }
}

void FakeView::setText(Control c, const std::string& text) {
  // Like the window's combo box: only a real change of its text is a Change.
  const bool changed = FakeView::text(c) != text;
  // Stored and logged before the hook runs, so the handler reads the new text and its own log
  // entries come after this one. A control not yet set counts as empty, so setting it to "" is no
  // change.
  texts_[c] = text;
  log.push_back("text " + std::string(controlName(c)) + "=" + text);
  if (c == Control::combSrvrs && changed && onServerBoxChange)
    onServerBoxChange();
}

std::string FakeView::text(Control c) const {
  auto it = texts_.find(c);
  return it == texts_.end() ? std::string() : it->second;
}

void FakeView::setVisible(Control c, bool visible) {
  visible_[c] = visible;
  log.push_back((visible ? "show " : "hide ") + std::string(controlName(c)));
}

bool FakeView::isVisible(Control c) const { return visible_.at(c); }

void FakeView::setEnabled(Control c, bool enabled) {
  enabled_[c] = enabled;
  log.push_back((enabled ? "enable " : "disable ") +
                std::string(controlName(c)));
}

bool FakeView::isEnabled(Control c) const { return enabled_.at(c); }

void FakeView::repaintNow(Control c) {
  // Keeps a copy of the text at this moment, since later setText() calls replace it.
  repaints_.emplace_back(c, text(c));
  log.push_back("repaint " + std::string(controlName(c)));
}

void FakeView::clearServerList() {
  serverList.clear();
  log.push_back("clear list");
}

void FakeView::addServerItem(int index, const std::string& name) {
  // An index equal to the size is allowed and appends: with two items, 2 is the last valid index.
  // A refused item changes neither list nor log.
  if (index < 0 || index > static_cast<int>(serverList.size())) {
    ADD_FAILURE() << "server item added at index " << index << " of a list of "
                  << serverList.size();
    return;
  }
  serverList.insert(serverList.begin() + index, name);
  log.push_back("add " + std::to_string(index) + " " + name);
}

std::string FakeView::serverItem(int index) const {
  if (index < 0 || index >= static_cast<int>(serverList.size())) return {};
  return serverList[static_cast<std::size_t>(index)];
}

int FakeView::serverCount() const {
  return static_cast<int>(serverList.size());
}

gw::core::MsgAnswer FakeView::messageBox(const std::string& prompt,
                                         const std::string& title,
                                         gw::core::MsgButtons buttons) {
  boxes.push_back({prompt, title, buttons});
  log.push_back("box " + title);
  // Runs before the answers are looked at, so the hook may still queue the one for this box.
  if (whileBoxOpen) whileBoxOpen(title);
  if (answers.empty()) {
    ADD_FAILURE() << "unexpected message box: " << title << ": " << prompt;
    return buttons == gw::core::MsgButtons::YesNo ? gw::core::MsgAnswer::Yes
                                                  : gw::core::MsgAnswer::Ok;
  }
  const auto answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::size_t> FakeView::chooseOne(
    const std::string& prompt, const std::string& title,
    const std::vector<gw::core::ChoiceItem>& items) {
  // A choice is listed among the boxes too, so a test that counts `boxes` counts both kinds.
  // whileBoxOpen does not run for it.
  boxes.push_back({prompt, title, gw::core::MsgButtons::YesNoDefaultNo});
  choices.push_back(items);
  log.push_back("choose " + title);
  if (picks.empty()) {
    ADD_FAILURE() << "unexpected choice: " << title << ": " << prompt;
    return std::nullopt;
  }
  // An empty pick means the operator chose none, which differs from an empty queue and does not
  // fail the test.
  const auto pick = picks.front();
  picks.pop_front();
  return pick;
}

void FakeView::beep() {
  ++beeps;
  log.push_back("beep");
}

bool FakeView::openHelp(const std::string& file, gw::core::HelpTopic topic) {
  helpOpened.emplace_back(file, topic);
  log.push_back("help " + file);
  return helpResult;
}

void FakeView::quit() {
  quitCalled = true;
  log.push_back("quit");
}

std::vector<std::string> FakeView::progressLines() const {
  std::vector<std::string> lines;
  const std::string all = text(Control::txtResults);
  std::size_t start = 0;
  while (true) {
    const auto at = all.find("\r\n", start);
    // At the last line `at` is npos, and substr() cuts the huge count at the text's end. For
    // "Changes saved\r\nX" the first break is at 13 and the next line starts at 15. Empty text
    // gives one empty line.
    lines.push_back(all.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return lines;
}

std::vector<std::string> FakeView::repaints(Control c) const {
  std::vector<std::string> out;
  for (const auto& [control, text] : repaints_)
    if (control == c) out.push_back(text);
  return out;
}

}  // namespace gw::test
