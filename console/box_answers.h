// How the console answers the message boxes of the update: from the
// command line's flags, else by asking on the terminal, else not at all
// (and a run that would need an answer does not start).
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/operator_view.h"

namespace gw::console {

struct AnswerFlags {
  // --yes: OK to the warning before programming, yes to restore's question
  // before it writes and to finishing the record's update of a unit that
  // shows its serial number and MAC address.  Never which update an erased
  // unit is: only its label tells that.
  bool yes = false;
  // --web-pages yes|no: the question whether to load the web pages.
  std::optional<bool> webPages;
  // --record ID: the update an erased unit is, by its id, named by the
  // operator from the unit's label.
  std::string record;
};

// Where a question can be asked of a person.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool interactive() const = 0;
  // The line typed in answer; nothing at the end of the input, or once the
  // operator interrupted the run.
  virtual std::optional<std::string> ask(const std::string& question) = 0;
  // The operator interrupted the run (Ctrl-C): no question is answered by
  // the terminal any more.
  virtual bool interrupted() const { return false; }
};

// The question on `prompt`, the answer read from `in`: standard error and
// standard input, when standard input is a terminal.  Given the file
// descriptor of the input and one that becomes readable at an interrupt,
// a question waits on both, and an interrupt ends it unanswered.
class StreamTerminal : public Terminal {
 public:
  StreamTerminal(std::istream& in, std::ostream& prompt, bool interactive,
                 int inFd = -1, int wakeFd = -1,
                 std::function<bool()> interruptAsked = {})
      : in_(in),
        prompt_(prompt),
        interactive_(interactive),
        inFd_(inFd),
        wakeFd_(wakeFd),
        interruptAsked_(std::move(interruptAsked)) {}
  bool interactive() const override { return interactive_; }
  std::optional<std::string> ask(const std::string& question) override;
  bool interrupted() const override {
    return interrupted_ || (interruptAsked_ && interruptAsked_());
  }

 private:
  // A line from inFd_, or nothing at its end or at an interrupt.
  std::optional<std::string> readLine();

  std::istream& in_;
  std::ostream& prompt_;
  bool interactive_;
  int inFd_;
  int wakeFd_;
  std::function<bool()> interruptAsked_;
  bool interrupted_ = false;
};

struct Answer {
  core::MsgAnswer answer;
  // What gave it: "--yes", "--web-pages", "terminal", "no answer", ...
  std::string by;
};

class BoxAnswers {
 public:
  BoxAnswers(AnswerFlags flags, Terminal& terminal)
      : flags_(flags), terminal_(terminal) {}

  // Whether the warning before programming and the web pages question
  // will get an answer.
  bool warningAnswerable() const { return flags_.yes || interactive(); }
  bool webPagesAnswerable() const {
    return flags_.webPages.has_value() || interactive();
  }
  // --web-pages yes: the pages are to be loaded.
  bool webPagesWanted() const { return flags_.webPages.value_or(false); }
  // Whether restore's question before it writes will get an answer.
  bool confirmable() const { return flags_.yes || interactive(); }
  bool interactive() const { return terminal_.interactive(); }
  // Whether the update an erased unit is can be picked: on a terminal, or
  // named with --record while it still stands.
  bool canPick() const { return interactive() || recordAnswers(); }
  // The unit is told to save and restart.  An erased unit that answers
  // afterwards (or on the link made again when the save fails) may be
  // another one: --record, read from the label of the unit that was there
  // before, no longer names it.
  void unitRestarts() { restarted_ = true; }

  // A box of the handlers, told apart by its title.  A question that
  // nothing answers gets the answer of a closed box: Cancel or No.
  Answer answer(const std::string& title, core::MsgButtons buttons);
  // Which of `items` an erased unit is: the update named with --record,
  // else the one whose serial number is typed from the unit's label, else
  // none.  `picked` is what was chosen, for the operator's eye.
  std::optional<std::size_t> choose(const std::vector<core::ChoiceItem>& items,
                                    std::string& picked, std::string& by);
  // The console's own yes-or-no question; only a typed yes, or --yes,
  // says yes.
  Answer confirm(const std::string& question);

 private:
  Answer ask(core::MsgButtons buttons);
  // What ended a question the terminal did not answer.
  std::string endedBy() const;
  // Yes only when typed on the terminal.
  Answer typedYes(const std::string& question);
  bool recordAnswers() const { return !flags_.record.empty() && !restarted_; }

  AnswerFlags flags_;
  Terminal& terminal_;
  bool restarted_ = false;
};

}  // namespace gw::console
