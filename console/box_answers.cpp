/*
 * Answers a message box from the flags, else from a line typed at the terminal, else with Cancel
 * or No; a box with only an OK button gets Ok. BoxAnswers holds the order of those sources and
 * reports the one used in `by`, while StreamTerminal fetches the lines and returns nothing at end
 * of input or on an interrupt. Typed words are folded before comparison, so case and spacing do
 * not matter. Once readLine() has seen an interrupt, interrupted_ stays set and later questions
 * end unasked.
 */
#include "console/box_answers.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "unit/recorded_offer.h"
#include "update/program_flash.h"

namespace gw::console {

namespace {

using core::MsgAnswer;
using core::MsgButtons;

// How many replies that make no sense ask() and choose() put up with; typedYes() asks once.
constexpr int kTries = 3;

// The answer of a closed box.
MsgAnswer safeAnswer(MsgButtons buttons) {
  // MsgButtons::Ok would come out as No here; answer() settles that box before it can reach this.
  return buttons == MsgButtons::OkCancel ? MsgAnswer::Cancel : MsgAnswer::No;
}

// Whitespace goes from inside the text too, so " Y es\r" becomes "yes". The casts matter: isspace
// and tolower are undefined for a negative char.
std::string folded(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isYes(const std::string& word) { return word == "y" || word == "yes"; }
bool isNo(const std::string& word) { return word == "n" || word == "no"; }

// The typed word as an answer; Enter alone takes the box's first button,
// its default, as in the window.
std::optional<MsgAnswer> parsed(const std::string& typed, MsgButtons buttons) {
  const std::string word = folded(typed);
  if (buttons == MsgButtons::OkCancel) {
    if (word.empty() || word == "ok" || word == "o" || isYes(word))
      return MsgAnswer::Ok;
    if (word == "cancel" || word == "c" || isNo(word)) return MsgAnswer::Cancel;
  } else {
    // For the remaining kind of box Enter falls through to the No test below, in step with the
    // capital letter in ask()'s prompt.
    const bool enterSaysYes = buttons == MsgButtons::YesNo;
    if ((word.empty() && enterSaysYes) || isYes(word)) return MsgAnswer::Yes;
    if (word.empty() || isNo(word)) return MsgAnswer::No;
  }
  // Not understood, which is different from No: ask() puts the question again.
  return std::nullopt;
}

}  // namespace

// Reads a byte at a time straight from the descriptor, so nothing after the newline is taken. A
// line cut off by the end of input is dropped.
std::optional<std::string> StreamTerminal::readLine() {
  std::string line;
  while (true) {
    pollfd fds[2] = {{inFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // Looked at before the input, so an interrupt wins over text that is ready at the same moment.
    if ((fds[1].revents & POLLIN) != 0) {
      interrupted_ = true;
      return std::nullopt;
    }
    char c = 0;
    const ssize_t n = ::read(inFd_, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

std::optional<std::string> StreamTerminal::ask(const std::string& question) {
  if (interrupted()) return std::nullopt;
  prompt_ << question << std::flush;
  std::optional<std::string> line;
  // Without both descriptors the stream is read instead, and an interrupt cannot end that wait.
  if (inFd_ >= 0 && wakeFd_ >= 0) {
    line = readLine();
  } else {
    std::string typed;
    if (std::getline(in_, typed)) line = typed;
  }
  // No Enter was echoed, so this moves later output off the prompt's line.
  if (!line) prompt_ << '\n' << std::flush;
  return line;
}

std::string BoxAnswers::endedBy() const {
  return terminal_.interrupted() ? "Ctrl-C" : "end of input";
}

Answer BoxAnswers::answer(const std::string& title, MsgButtons buttons) {
  if (buttons == MsgButtons::Ok) return {MsgAnswer::Ok, ""};
  // The unit shows the update's serial number and MAC address: finishing
  // it is no choice of which unit it is.
  if (title == unit::kFinishTitle) return confirm("Finish that update?");
  // Going on without the release's web pages: what --web-pages said.
  if (title == update::kBadPagesTitle && flags_.webPages)
    return {*flags_.webPages ? MsgAnswer::No : MsgAnswer::Yes, "--web-pages"};
  // --yes stretches to this title and, through confirm(), to the finishing question; other boxes
  // ignore it.
  if (title == update::kWarningTitle && flags_.yes)
    return {MsgAnswer::Ok, "--yes"};
  // The flag points the opposite way from the kBadPagesTitle box: "no" gives Yes there, to go on
  // without pages, and No here.
  if (title == update::kWebPagesTitle && flags_.webPages)
    return {*flags_.webPages ? MsgAnswer::Yes : MsgAnswer::No, "--web-pages"};
  // A flag answers as it was given; after an interrupt the terminal asks
  // nothing, and a question is answered as a closed box, Cancel or No.
  if (terminal_.interrupted()) return {safeAnswer(buttons), "Ctrl-C"};
  if (interactive()) return ask(buttons);
  return {safeAnswer(buttons), "no answer"};
}

Answer BoxAnswers::ask(MsgButtons buttons) {
  const std::string question =
      buttons == MsgButtons::OkCancel ? "OK or Cancel? [OK/cancel]: "
      : buttons == MsgButtons::YesNo  ? "Yes or No? [Yes/no]: "
                                      : "Yes or No? [yes/No]: ";
  for (int i = 0; i < kTries; ++i) {
    const auto typed = terminal_.ask(question);
    if (!typed) return {safeAnswer(buttons), endedBy()};
    if (const auto a = parsed(*typed, buttons)) return {*a, "terminal"};
  }
  return {safeAnswer(buttons), "no answer"};
}

Answer BoxAnswers::confirm(const std::string& question) {
  if (flags_.yes) return {MsgAnswer::Yes, "--yes"};
  if (terminal_.interrupted()) return {MsgAnswer::No, "Ctrl-C"};
  return typedYes(question);
}

// One try only: Enter, "ok" or a typing slip all count as No.
Answer BoxAnswers::typedYes(const std::string& question) {
  if (!interactive()) return {MsgAnswer::No, "no answer"};
  const auto typed = terminal_.ask(question + " [yes/No]: ");
  if (!typed) return {MsgAnswer::No, endedBy()};
  return {isYes(folded(*typed)) ? MsgAnswer::Yes : MsgAnswer::No, "terminal"};
}

}  // namespace gw::console

namespace gw::console {

// Returns an index into `items`. `picked` and `by` are filled in on every path, also when nothing
// is chosen.
std::optional<std::size_t> BoxAnswers::choose(
    const std::vector<core::ChoiceItem>& items, std::string& picked,
    std::string& by) {
  picked = "none";
  if (terminal_.interrupted()) {
    by = "Ctrl-C";
    return std::nullopt;
  }
  // A usable --record decides alone: an id missing from `items` means none, with no question on
  // the terminal.
  if (recordAnswers()) {
    by = "--record";
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].id == flags_.record) {
        picked = "update " + items[i].id;
        return i;
      }
    return std::nullopt;
  }
  // A record named at this point has been set aside by unitRestarts(), hence the longer reason.
  if (!interactive()) {
    by = flags_.record.empty() ? "no answer"
                               : "--record named the unit that was there "
                                 "before it was told to save and restart";
    return std::nullopt;
  }
  by = "terminal";
  for (int i = 0; i < kTries; ++i) {
    const auto typed = terminal_.ask(
        "Serial number on the unit's label (Enter: none of these): ");
    if (!typed) {
      by = endedBy();
      return std::nullopt;
    }
    const std::string word = folded(*typed);
    if (word.empty()) return std::nullopt;
    std::optional<std::size_t> found;
    int carrying = 0;
    for (std::size_t j = 0; j < items.size(); ++j)
      if (folded(items[j].serial) == word) {
        found = j;
        ++carrying;
      }
    // Updates of one unit carry one serial number: only their ids tell
    // them apart.
    if (carrying > 1) {
      by = "several updates of that serial number: name one with --record";
      // Asking again would not help, as the same number would match the same items.
      return std::nullopt;
    }
    if (found) {
      picked = items[*found].id.empty() ? "this update"
                                        : "update " + items[*found].id;
      return found;
    }
  }
  // Three serial numbers matched nothing; `by` is still "terminal".
  return std::nullopt;
}

}  // namespace gw::console
