/*
 * Turns a run's events into terminal lines: steps, questions and good results go to one stream,
 * refusals and failures to the other. Every line goes out through print(), which lets the ticker
 * clear its count first. Boxes, notes and results are split at their line breaks before
 * printable() sees them, since it would turn a break into \x0A. box() leaves its buttons behind
 * for answered().
 */
#include "console/text_events.h"

#include "console/text.h"
#include "console/ticker.h"

namespace gw::console {

TextEvents::TextEvents(std::ostream& out, std::ostream& err, Ticker* ticker)
    : out_(out), err_(err), ticker_(ticker) {}

void TextEvents::print(std::ostream& stream, const std::string& text) {
  // Flushed at once, so the line is out before the ticker's thread writes to the terminal again.
  auto write = [&] { stream << text << '\n' << std::flush; };
  if (ticker_)
    ticker_->quiet(write);
  else
    write();
}

void TextEvents::step(const std::string& name) {
  print(out_, "== " + name);
  // Set after the heading is out, so the old name is not put on the new step's count.
  if (ticker_) ticker_->label(name);
}

void TextEvents::line(TextBox box, const std::string& text) {
  print(out_, (box == TextBox::ServerResponse ? "Server Response: " : "") +
                  printable(text));
}

void TextEvents::error(const std::string& text) {
  print(err_, "error: " + printable(text));
}

void TextEvents::box(const std::string& title, const std::string& prompt,
                     core::MsgButtons buttons) {
  lastButtons_ = buttons;
  // A box with OK alone tells of a refusal; a question is part of the run.
  // Its lines are the window's lines, each told on one of its own (blank
  // ones left out), every byte of them printable.
  std::ostream& stream = buttons == core::MsgButtons::Ok ? err_ : out_;
  std::string prefix = "[" + printable(title) + "] ";
  std::size_t at = 0;
  // Runs up to and including the size, so an empty prompt still prints its title. "A\r\n\r\nB"
  // under title T gives "[T] A", skips the blank line, then gives "  B".
  while (at <= prompt.size()) {
    auto end = prompt.find('\n', at);
    if (end == std::string::npos) end = prompt.size();
    std::string_view line(prompt.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() || at == 0) {
      print(stream, prefix + printable(line));
      prefix = "  ";
    }
    at = end + 1;
  }
}

void TextEvents::answered(core::MsgAnswer answer, const std::string& by) {
  if (lastButtons_ == core::MsgButtons::Ok) return;
  print(out_, std::string("  -> ") + answerName(answer) +
                  (by.empty() ? "" : " (" + by + ")"));
}

void TextEvents::choice(const std::string& title, const std::string& prompt) {
  box(title, prompt, core::MsgButtons::YesNoDefaultNo);
}

void TextEvents::picked(const std::string& what, const std::string& by) {
  print(out_, "  -> " + what + (by.empty() ? "" : " (" + by + ")"));
}

void TextEvents::printLines(std::ostream& stream, const std::string& prefix,
                            const std::string& text) {
  std::size_t at = 0;
  while (true) {
    const auto end = text.find('\n', at);
    // On the last line end is npos and substr stops at the text's end; an empty text still prints
    // the prefix.
    print(stream, prefix + printable(text.substr(at, end - at)));
    if (end == std::string::npos) return;
    at = end + 1;
  }
}

void TextEvents::note(const std::string& text) { printLines(out_, "* ", text); }

void TextEvents::result(const Outcome& outcome) {
  const bool good =
      outcome.exit == Exit::Verified || outcome.exit == Exit::NothingToDo;
  printLines(good ? out_ : err_, "", outcome.message);
}

void TextEvents::asking(bool on) {
  if (ticker_) ticker_->hold(on);
}

}  // namespace gw::console
