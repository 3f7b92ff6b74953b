// gateway-update-cli: the update from a terminal or a script, through the
// same handlers as the window.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapter/vxi11_library.h"
#include "console/command_line.h"
#include "console/console_view.h"
#include "console/history_print.h"
#include "console/interruptible_library.h"
#include "console/json_events.h"
#include "console/restore_run.h"
#include "console/text_events.h"
#include "console/ticker.h"
#include "console/update_run.h"
#include "gw_version.h"
#include "link/system_clock.h"
#include "record/file_record.h"

namespace {

namespace console = gw::console;

// Set by the first SIGINT or SIGTERM: the run ends at its next safe point.
volatile std::sig_atomic_t interruptSignal = 0;

void onInterrupt(int signal) {
  if (interruptSignal != 0) {
    // A second one ends the program at once.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  interruptSignal = signal;
  constexpr char kSaid[] =
      "\ngateway-update-cli: interrupted: stopping after the call under way "
      "(again to stop at once)\n";
  [[maybe_unused]] const auto n =
      ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
}

// Library calls that wait on the unit are not broken off by the signal;
// the run stops after the one under way.
void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int history(const console::CommandLine& line, const std::string& folder) {
  const gw::record::History h = gw::record::readHistory(folder);
  const console::Exit exit =
      line.json ? console::printHistoryJson(h, std::cout, std::cerr)
                : console::printHistory(h, folder, std::cout, std::cerr);
  return static_cast<int>(exit);
}

int run(const console::CommandLine& line, const std::string& folder) {
  gw::adapter::Vxi11Library vxi11;
  console::InterruptibleLibrary library(vxi11,
                                        [] { return interruptSignal != 0; });
  gw::link::SystemClock clock;
  gw::record::FileRecord record(folder);

  // The count of seconds only where a person watches: a terminal, no JSON.
  std::unique_ptr<console::Ticker> ticker;
  if (!line.json && ::isatty(STDOUT_FILENO))
    ticker = std::make_unique<console::Ticker>(STDOUT_FILENO);
  console::TextEvents text(std::cout, std::cerr, ticker.get());
  console::JsonEvents json(std::cout);
  console::Events& events =
      line.json ? static_cast<console::Events&>(json) : text;

  console::StreamTerminal terminal(std::cin, std::cerr, ::isatty(STDIN_FILENO));
  console::BoxAnswers answers(line.answers, terminal);
  console::ConsoleView view(events, answers);
  gw::core::Program program(view, library, clock, record);
  console::Driver driver(
      program, view, {line.address, line.rebootWaitSeconds, folder},
      [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      });
  driver.probeWith(gw::adapter::Vxi11Library::answers);
  driver.onInterrupt([] { return interruptSignal != 0; },
                     [&library] { library.letThrough(); });

  const console::Outcome o =
      line.command == console::Command::Update
          ? console::runUpdate(driver, events, answers)
          : console::runRestore(driver, events, answers,
                                gw::record::readHistory(folder), line.record);
  return static_cast<int>(o.exit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  console::CommandLine line;
  std::string error;
  if (!console::parseCommandLine(args, line, error)) {
    std::cerr << "gateway-update-cli: " << error << '\n'
              << console::kShortUsage << '\n';
    return static_cast<int>(console::Exit::Usage);
  }
  if (line.help) {
    console::printUsage(std::cout);
    return 0;
  }
  if (line.version) {
    std::cout << "gateway-update-cli " << GW_VERSION << "\nfirmware release "
              << gw::core::release::kFirmwareDate << ", revision "
              << gw::core::release::kRevision << '\n';
    return 0;
  }
  // A reader that goes away (a closed pipe) must not end an update
  // half-way: the writes fail instead, and the update goes on.
  std::signal(SIGPIPE, SIG_IGN);
  catchInterrupts();
  const std::string folder = gw::record::defaultFolder();
  if (line.command == console::Command::History) return history(line, folder);
  return run(line, folder);
}
