// A program whose view is the console's, on the fake library, clock and
// record: what the console prints is kept in two streams, and the terminal
// answers from a script.
#pragma once

#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/box_answers.h"
#include "console/console_view.h"
#include "console/driver.h"
#include "console/interruptible_library.h"
#include "console/text_events.h"
#include "core/program.h"
#include "tests/logic/support/fake_clock.h"
#include "tests/logic/support/fake_library.h"
#include "tests/logic/support/fake_record.h"

namespace gw::test {

class ScriptedTerminal : public gw::console::Terminal {
 public:
  bool interactive() const override { return isTerminal; }
  bool interrupted() const override { return ctrlC; }
  std::optional<std::string> ask(const std::string& question) override {
    questions.push_back(question);
    if (typed.empty()) return std::nullopt;
    std::string line = typed.front();
    typed.pop_front();
    return line;
  }

  bool isTerminal = false;
  // The operator interrupted the run.
  bool ctrlC = false;
  // The lines typed, in order; none left is the end of the input.
  std::deque<std::string> typed;
  std::vector<std::string> questions;
};

// The identity and MAC address of the unit the fake library stands for.
inline const std::string kUnitIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30";
inline const std::string kErasedIdn =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";

struct ConsoleRig {
  explicit ConsoleRig(gw::console::AnswerFlags flags = {},
                      const std::string& address = "192.168.0.254");

  // A unit at the reset address, found by every search, locked, with a
  // user identity.
  void unitAnswers(const std::string& identity = kUnitIdn);
  // The lines printed on standard output and standard error.
  std::vector<std::string> outLines() const;
  std::vector<std::string> errLines() const;
  // Device commands written, without their line feeds.
  std::vector<std::string> commands() const;

  std::ostringstream out;
  std::ostringstream err;
  gw::console::TextEvents events{out, err};
  ScriptedTerminal terminal;
  gw::console::BoxAnswers answers;
  gw::console::ConsoleView view{events, answers};
  FakeLibrary lib;
  // Set to interrupt the run as a Ctrl-C does.
  bool interruptNow = false;
  gw::console::InterruptibleLibrary guarded{lib,
                                            [this] { return interruptNow; }};
  FakeClock clock;
  FakeRecord record;
  gw::core::Program program{view, guarded, clock, record};
  gw::core::ProgramState& st = program.state;
  gw::console::Driver driver;
};

}  // namespace gw::test
