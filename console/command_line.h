// gateway-update-cli's command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/box_answers.h"
#include "console/driver.h"

namespace gw::console {

enum class Command { None, Update, Restore, History, Close };

struct CommandLine {
  Command command = Command::None;
  bool help = false;
  bool version = false;
  bool json = false;
  std::string address = std::string(core::release::kResetAddress);
  AnswerFlags answers;
  double rebootWaitSeconds = kDefaultRebootWait;
  // --record: a number of history, or an update's id.
  std::string record;
  // close --reason: why the update is closed.
  std::string reason;
};

// False on a wrong command line, with `error` naming what is wrong.
// --help and --version stand for themselves wherever they are.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line,
                      std::string& error);

// The text of --help: commands, options and exit statuses.
void printUsage(std::ostream& out);
// The line that follows a wrong command line.
inline constexpr const char* kShortUsage =
    "Usage: gateway-update-cli update|restore|history|close [OPTION]... "
    "[ADDRESS] "
    "(--help for more)";

}  // namespace gw::console
