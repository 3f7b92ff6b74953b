/*
 * Wires the console to its fakes and turns what they collected into lists of lines that tests can
 * compare. Waiting moves the fake clock forward, so no real time passes.
 */
#include "tests/logic/console/console_rig.h"

namespace gw::test {

namespace {

// A final line feed adds no empty entry, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

gw::console::RunSettings settings(const std::string& address) {
  gw::console::RunSettings s;
  s.address = address;
  s.rebootWaitSeconds = 30;
  return s;
}

}  // namespace

ConsoleRig::ConsoleRig(gw::console::AnswerFlags flags,
                       const std::string& address)
    : answers(flags, terminal),
      driver(program, view, settings(address),
             [this](double seconds) { clock.now += seconds; }) {
  // Both callbacks read the rig when called, so a test may set interruptNow after construction.
  driver.onInterrupt([this] { return interruptNow; },
                     [this] { guarded.letThrough(); });
}

void ConsoleRig::unitAnswers(const std::string& identity) {
  lib.servers = {"192.168.0.254"};
  lib.queryReplies["DIAG:IDN?"] = {0, identity + "\n"};
  lib.queryReplies["CAL:LOCK?"] = {0, "1\n"};
  lib.queryReplies["CAL:IDN?"] = {0, "Bench 7 gateway\n"};
}

std::vector<std::string> ConsoleRig::outLines() const {
  return linesOf(out.str());
}

std::vector<std::string> ConsoleRig::errLines() const {
  return linesOf(err.str());
}

std::vector<std::string> ConsoleRig::commands() const {
  std::vector<std::string> out;
  for (auto w : lib.writes()) {
    // Trims the loop's own copy, and one line feed at most.
    if (!w.empty() && w.back() == '\n') w.pop_back();
    out.push_back(w);
  }
  return out;
}

}  // namespace gw::test
