#include "console/box_answers.h"

#include <cctype>

#include "unit/erased_offer.h"
#include "unit/own_unit_check.h"
#include "update/program_flash.h"

namespace gw::console {

namespace {

using core::MsgAnswer;
using core::MsgButtons;

constexpr int kTries = 3;

// The answer of a closed box.
MsgAnswer safeAnswer(MsgButtons buttons) {
  return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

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
    if (word.empty() || isYes(word)) return MsgAnswer::Yes;
    if (isNo(word)) return MsgAnswer::No;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> StreamTerminal::ask(const std::string& question) {
  prompt_ << question << std::flush;
  std::string line;
  if (!std::getline(in_, line)) {
    prompt_ << '\n' << std::flush;
    return std::nullopt;
  }
  return line;
}

Answer BoxAnswers::answer(const std::string& title, MsgButtons buttons,
                          std::size_t offers) {
  if (buttons == MsgButtons::Ok) return {MsgAnswer::Ok, ""};
  // Which unit gets an identity: a typed yes, or --yes where no choice is
  // left to make.
  if (title == unit::kConfirmUnitTitle) return confirm("Is it that unit?");
  if (title == unit::kOfferTitle) {
    if (flags_.yes && offers == 1) return {MsgAnswer::Yes, "--yes"};
    if (interactive()) return typedYes("Is this that unit?");
    return {MsgAnswer::No, offers > 1 ? "several to choose from" : "no answer"};
  }
  if (title == update::kWarningTitle && flags_.yes)
    return {MsgAnswer::Ok, "--yes"};
  if (title == update::kWebPagesTitle && flags_.webPages)
    return {*flags_.webPages ? MsgAnswer::Yes : MsgAnswer::No, "--web-pages"};
  if (interactive()) return ask(buttons);
  return {safeAnswer(buttons), "no answer"};
}

Answer BoxAnswers::ask(MsgButtons buttons) {
  const std::string question = buttons == MsgButtons::OkCancel
                                   ? "OK or Cancel? [OK/cancel]: "
                                   : "Yes or No? [Yes/no]: ";
  for (int i = 0; i < kTries; ++i) {
    const auto typed = terminal_.ask(question);
    if (!typed) return {safeAnswer(buttons), "end of input"};
    if (const auto a = parsed(*typed, buttons)) return {*a, "terminal"};
  }
  return {safeAnswer(buttons), "no answer"};
}

Answer BoxAnswers::confirm(const std::string& question) {
  if (flags_.yes) return {MsgAnswer::Yes, "--yes"};
  return typedYes(question);
}

Answer BoxAnswers::typedYes(const std::string& question) {
  if (!interactive()) return {MsgAnswer::No, "no answer"};
  const auto typed = terminal_.ask(question + " [yes/No]: ");
  if (!typed) return {MsgAnswer::No, "end of input"};
  return {isYes(folded(*typed)) ? MsgAnswer::Yes : MsgAnswer::No, "terminal"};
}

}  // namespace gw::console
