#include "console/console_view.h"

#include "shell/shell.h"
#include "unit/find_server.h"

namespace gw::console {

namespace {

using core::Control;

// A box's lines as the window shows them: broken at CR LF (or a lone line
// feed), without the NULs that a buffer text may carry.
std::vector<std::string> shownLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      if (!lines.back().empty() && lines.back().back() == '\r')
        lines.back().pop_back();
      lines.emplace_back();
    } else if (c != '\0') {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

ConsoleView::ConsoleView(Events& events, BoxAnswers& answers)
    : events_(events), answers_(answers) {
  // As the window opens: the error line and the link-lost label hidden.
  visible_[Control::txtError] = false;
  visible_[Control::lblLinkErr] = false;
}

void ConsoleView::setText(Control c, const std::string& text) {
  const std::string before = texts_[c];
  texts_[c] = text;
  if (c == Control::txtResults)
    tellNewLines(TextBox::Progress, before, text);
  else if (c == Control::txtSvrResp)
    tellNewLines(TextBox::ServerResponse, before, text);
  else if (c == Control::combSrvrs && text != before && onServerBoxChange)
    onServerBoxChange();
}

// Lines that the box held already, in the same places from its first line,
// are not told again: an appended line is told alone, and a text replaced
// by the same text not at all.
void ConsoleView::tellNewLines(TextBox box, const std::string& before,
                               const std::string& after) {
  const auto old = shownLines(before);
  const auto now = shownLines(after);
  std::size_t same = 0;
  while (same < old.size() && same < now.size() && old[same] == now[same])
    ++same;
  for (std::size_t i = same; i < now.size(); ++i) {
    if (now[i].empty()) continue;
    events_.line(box, now[i]);
    toldSinceError_ = true;
  }
}

std::string ConsoleView::text(Control c) const {
  const auto it = texts_.find(c);
  return it == texts_.end() ? std::string() : it->second;
}

void ConsoleView::setVisible(Control c, bool visible) {
  visible_[c] = visible;
  if (c != Control::txtError || !visible) return;
  const std::string shown = text(Control::txtError);
  if (shown == lastError_ && !toldSinceError_) return;
  // Waiting for a unit that reboots, a search that finds nobody is what
  // is expected, not a failure.
  if (waitingForUnit_ && shown == unit::kNoServersFound)
    events_.note(shown + " (the unit is not back yet; searching again)");
  else
    events_.error(shown);
  lastError_ = shown;
  toldSinceError_ = false;
}

bool ConsoleView::isVisible(Control c) const {
  const auto it = visible_.find(c);
  return it == visible_.end() ? true : it->second;
}

void ConsoleView::setEnabled(Control c, bool enabled) { enabled_[c] = enabled; }

bool ConsoleView::isEnabled(Control c) const {
  const auto it = enabled_.find(c);
  return it == enabled_.end() ? true : it->second;
}

void ConsoleView::addServerItem(int index, const std::string& name) {
  const auto at = static_cast<std::size_t>(index);
  servers_.insert(servers_.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(at, servers_.size())),
                  name);
}

std::string ConsoleView::serverItem(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= servers_.size())
    return {};
  return servers_[static_cast<std::size_t>(index)];
}

int ConsoleView::serverCount() const {
  return static_cast<int>(servers_.size());
}

core::MsgAnswer ConsoleView::messageBox(const std::string& prompt,
                                        const std::string& title,
                                        core::MsgButtons buttons) {
  // Asked only when the console ends its run with an update unfinished:
  // the run ends either way, and the result that follows names the record
  // that keeps the identity and the command that finishes the update.
  if (title == shell::kQuitTitle) return core::MsgAnswer::Yes;
  events_.box(title, prompt, buttons);
  events_.asking(true);
  const Answer a = answers_.answer(title, buttons);
  events_.asking(false);
  events_.answered(a.answer, a.by);
  toldSinceError_ = true;
  return a.answer;
}

std::optional<std::size_t> ConsoleView::chooseOne(
    const std::string& prompt, const std::string& title,
    const std::vector<core::ChoiceItem>& items) {
  lastChoice_ = items;
  events_.choice(title, prompt);
  events_.asking(true);
  std::string picked, by;
  const auto chosen = answers_.choose(items, picked, by);
  events_.asking(false);
  events_.picked(picked, by);
  toldSinceError_ = true;
  return chosen;
}

void ConsoleView::note(const std::string& text) {
  events_.note(text);
  toldSinceError_ = true;
}

void ConsoleView::step(const std::string& name) {
  events_.step(name);
  toldSinceError_ = true;
}

}  // namespace gw::console
