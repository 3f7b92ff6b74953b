/*
 * Reads the command line, runs one command and returns its outcome as the exit status. Help and
 * version finish before signals are touched or the record is set up; history and close need only
 * the record. Update and restore go through run(), which joins library, clock, events, answers,
 * Program and Driver by references and callbacks to its own locals, so whatever is referred to is
 * declared first and destroyed last. An interrupt is noticed in three places there: the terminal's
 * wait, the library wrapper and the Driver.
 */
#include "console/cli_main.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapter/vxi11_library.h"
#include "console/cli_main.h"
#include "console/close_run.h"
#include "console/command_line.h"
#include "console/console_view.h"
#include "console/history_print.h"
#include "console/interruptible_library.h"
#include "console/interrupts.h"
#include "console/json_events.h"
#include "console/last_word.h"
#include "console/restore_run.h"
#include "console/text_events.h"
#include "console/ticker.h"
#include "console/update_run.h"
#include "gw_version.h"
#include "link/system_clock.h"
#include "record/file_record.h"
#include "record/record_files.h"

namespace gw::console {

namespace {

int history(const CommandLine& line, const gw::record::FileRecord& record) {
  const gw::record::History h = record.history();
  const Exit exit =
      line.json ? printHistoryJson(h, std::cout, std::cerr)
                : printHistory(h, record.folder(), std::cout, std::cerr);
  return static_cast<int>(exit);
}

// Only Exit::Verified puts the message on standard output; any other exit sends it to standard
// error.
int close(const CommandLine& line, gw::record::FileRecord& record) {
  const Outcome o = closeUpdate(record, line.record, line.reason);
  (o.exit == Exit::Verified ? std::cout : std::cerr) << o.message << '\n';
  return static_cast<int>(o.exit);
}

// `line` is taken by value because the record's id is written into its answers below.
int run(CommandLine line, gw::record::FileRecord& record,
        const CliSeams& seams) {
  gw::adapter::Vxi11Library vxi11;
  // A call passes through the seam's wrapper first, if there is one, then this layer, then
  // Vxi11Library.
  InterruptibleLibrary interruptible(vxi11, interrupts::asked);
  std::unique_ptr<core::InstrumentLibrary> wrapped;
  if (seams.wrapLibrary) wrapped = seams.wrapLibrary(interruptible);
  core::InstrumentLibrary& library =
      wrapped ? *wrapped : static_cast<core::InstrumentLibrary&>(interruptible);
  // Declared ahead of `program`, which keeps using the clock until run() returns.
  std::unique_ptr<core::Clock> ownClock;
  if (seams.makeClock) ownClock = seams.makeClock();
  gw::link::SystemClock systemClock;
  core::Clock& clock = ownClock ? *ownClock : systemClock;

  // The count of seconds only where a person watches: a terminal, no JSON.
  std::unique_ptr<Ticker> ticker;
  if (!line.json && ::isatty(STDOUT_FILENO))
    ticker = std::make_unique<Ticker>(STDOUT_FILENO);
  // Both kinds of events are built but only the chosen one is passed on. The ticker pointer is
  // null with --json or when standard output is no terminal.
  TextEvents text(std::cout, std::cerr, ticker.get());
  JsonEvents json(std::cout);
  Events& events = line.json ? static_cast<Events&>(json) : text;

  if (line.command != Command::History && !line.record.empty()) {
    // The update an erased unit is, named by its number or its id: the
    // boxes know it by its id.  Restore says itself that it knows no such
    // update.
    const gw::record::History h = record.history();
    // This has to happen before BoxAnswers is built, since that takes its own copy of the flags
    // and choose() compares ids only. A number left in place there would match no item.
    const gw::record::HistoryEntry* e = gw::record::findUpdate(h, line.record);
    if (e != nullptr)
      line.answers.record = e->update.id;
    else if (line.command == Command::Update) {
      std::cerr << "The update record holds no update " << line.record << ".\n";
      return static_cast<int>(Exit::Usage);
    }
  }
  // Questions go to standard error, which keeps them out of the JSON or text on standard output.
  StreamTerminal terminal(std::cin, std::cerr, ::isatty(STDIN_FILENO),
                          STDIN_FILENO, interrupts::wakeFd(),
                          interrupts::asked);
  BoxAnswers answers(line.answers, terminal);
  ConsoleView view(events, answers);
  core::Program program(view, library, clock, record);
  // The library reads the release's files from the working folder.
  std::error_code noFolder;
  // The error_code form does not throw when the working folder cannot be read; "." then stands in
  // for it.
  program.releaseFolder = std::filesystem::current_path(noFolder).string();
  if (noFolder) program.releaseFolder = ".";
  Driver driver(
      program, view, {line.address, line.rebootWaitSeconds, &record},
      [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      });
  driver.probeWith(gw::adapter::Vxi11Library::answers);
  // Handed over as a question rather than a value, because the answer can change during the run:
  // with --record and no terminal, canPick() turns false once unitRestarts() is called.
  driver.pickableWhen([&answers] { return answers.canPick(); });
  driver.onInterrupt(interrupts::asked,
                     [&interruptible] { interruptible.letThrough(); });
  // What a second interrupt leaves is kept current before every call.
  interruptible.beforeEachCall([&](const char* op) {
    // Made a std::string so that the comparisons below look at the text and not at pointers.
    const std::string name = op;
    // Noted before the call goes out, so a save that then fails also sets --record aside.
    if (name == "commit_config" || name == "reboot") answers.unitRestarts();
    const LastWord w = lastWordOf(
        program.state, name == "flash_file" || name == "flash_webservice",
        std::time(nullptr));
    // While the record has no path of its own, the name recordFile() gives for 1 in its folder is
    // used.
    interrupts::setLastWord(record.path().empty()
                                ? gw::record::recordFile(record.folder(), 1)
                                : record.path(),
                            w.recordLine, w.said);
  });

  // Restore gets the operator's own wording in line.record, not the id found above, so it can
  // report an unknown update itself. The history is read afresh for it.
  const Outcome o =
      line.command == Command::Update
          ? runUpdate(driver, events, answers)
          : runRestore(driver, events, answers, record.history(), line.record);
  return static_cast<int>(o.exit);
}

}  // namespace

// Help is tested before version, so a line that sets both prints the usage.
int cliMain(int argc, char** argv, const CliSeams& seams) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!parseCommandLine(args, line, error)) {
    std::cerr << "gateway-update-cli: " << error << '\n' << kShortUsage << '\n';
    return static_cast<int>(Exit::Usage);
  }
  if (line.help) {
    printUsage(std::cout);
    return 0;
  }
  if (line.version) {
    std::cout << "gateway-update-cli " << GW_VERSION << "\nfirmware release "
              << core::release::kFirmwareDate << ", revision "
              << core::release::kRevision << '\n';
    return 0;
  }
  // A reader that goes away (a closed pipe) must not end an update
  // half-way: the writes fail instead, and the update goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Done before the record is set up and before run() asks for wakeFd(), so each command runs with
  // interrupts already caught.
  interrupts::catchThem();
  gw::record::FileRecord record(gw::record::defaultFolder());
  if (line.command == Command::History) return history(line, record);
  if (line.command == Command::Close) return close(line, record);
  return run(line, record, seams);
}

}  // namespace gw::console
