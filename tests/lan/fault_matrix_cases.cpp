#include "tests/lan/fault_matrix_cases.h"

#include <array>
#include <cctype>

#include "core/messages.h"
#include "vxi11/vxi11.h"

namespace gw::test {

namespace {

// The unit's own codes: an I/O error on the core channel, a refusal of the
// configuration service, and its two more telling ones.
constexpr int kIoError = VXI11_IO_ERROR;
constexpr int kRefused = VXI11_GW_REFUSED;
constexpr int kFlashFailed = VXI11_GW_FLASH_FAILED;
constexpr int kSaveFailed = VXI11_GW_SAVE_FAILED;

// An operation whose status is the unit's for Failure::Status, and the
// library's time-out and lost connection for the other two.
MatrixOp op(int link, std::string name, std::string simOp, std::string call,
            int status, std::string error) {
  return {link,
          std::move(name),
          std::move(simOp),
          std::move(call),
          status,
          {status, VXI11_E_TIMEOUT, VXI11_E_DISCONNECTED},
          std::move(error)};
}

// What every link click does before its branch: the search, the link
// requests and the identity query.
void commonPath(int link, std::vector<MatrixOp>& ops) {
  // The unit's portmapper says the core channel is not there, or keeps
  // quiet: the search finds nothing either way.
  ops.push_back({link,
                 "discovery",
                 "portmap",
                 "findVXIserver(search)",
                 0,
                 {0, 0, 0},
                 "No Servers found"});
  ops.push_back({link,
                 "portmap_lookup",
                 "portmap",
                 "create_link(host)",
                 0,
                 {VXI11_E_NO_SERVICE, VXI11_E_TIMEOUT, VXI11_E_DISCONNECTED},
                 "Create interface link error{} - Retry",
                 true});
  ops.push_back(op(link, "create_link", "create_link", "create_link(host)",
                   VXI11_OUT_OF_RESOURCES,
                   "Create interface link error{} - Retry"));
  ops.push_back(op(link, "interface_name", "interface_name", "interface_name",
                   kRefused, "Interface name query error{} - Retry"));
  ops.push_back(op(link, "device_write", "device_write",
                   "device_write(DIAG:IDN?)", kIoError,
                   "device Write Error{}"));
  ops.push_back(op(link, "device_read", "device_read", "device_read", kIoError,
                   "Device Read Error{}"));
}

// The first link's branch: the lock, the user identity, the MAC address;
// then the upkeep while the operator waits, and Prgm Flash: each step of
// each area, the web pages, save and reboot.
void firstLinkAndProgramming(std::vector<MatrixOp>& ops) {
  for (const char* word : {"CAL:LOCK?", "CAL:LOCK", "CAL:IDN?"})
    ops.push_back(op(1, std::string("write_") + word,
                     std::string("cmd@") + word,
                     std::string("device_write(") + word + ")", kIoError,
                     "device Write Error{}"));
  ops.push_back(op(1, "mac_read", "mac_read", "mac_address(0)", kRefused,
                   "Device MAC address read Error{}"));
  // A failed keep-alive says nothing.
  ops.push_back(op(1, "keep_alive", "docmd", "queryBusStatus", kIoError, ""));

  struct Area {
    const char* qualifier;
    const char* name;
    const char* error;
  };
  const std::array<Area, 3> areas = {{
      {"-1", "boot", "Boot Block Program Error{} File missing or not found"},
      {"100", "factory",
       "Program space 0 Program Error{}.  M5246Relr3.bin file missing or not "
       "found"},
      {"101", "user_program", "Program space 1 Program Error{}"},
  }};
  for (const Area& a : areas)
    for (const char* step : {"flash_begin", "flash_chunk", "flash_end"})
      ops.push_back(op(1, std::string(step) + "_" + a.name,
                       std::string(step) + "@" + a.qualifier,
                       std::string("flash_file(") + a.qualifier + ")",
                       kFlashFailed, a.error));
  for (const char* step : {"web_begin", "web_page", "web_chunk", "web_end"})
    ops.push_back(op(1, step, step, "flash_webservice", kRefused,
                     "Webservice flash save error{} - Retry."));
}

// Save and reboot, at the end of programming and of the identity restore.
void saveAndReboot(int link, std::vector<MatrixOp>& ops) {
  ops.push_back(op(link, "commit", "commit", "commit_config", kSaveFailed,
                   "Device failed to save changes, Error{}"));
  // A unit that reboots without answering closes the connection as it
  // goes: the library sees it dropped.
  MatrixOp reboot = op(link, "reboot", "reboot", "reboot", kRefused,
                       "Device failed to reboot, Error{}");
  reboot.seen[static_cast<int>(Failure::NoAnswer)] = VXI11_E_DISCONNECTED;
  ops.push_back(reboot);
}

// Whose unit answers (its MAC address, read before anything is written),
// then the identity restore: each command it writes (the error line keeps
// the first that failed) and the MAC write.
void identityRestore(std::vector<MatrixOp>& ops) {
  ops.push_back(op(2, "mac_read", "mac_read", "mac_address(0)", kRefused,
                   "Device MAC address read Error{}"));
  for (const char* word :
       {"DIAG:REV", "DIAG:SN", "*SAV", "CAL:IDN", "CAL:DATE", "CAL:LOCK"})
    ops.push_back(op(2, std::string("write_") + word,
                     std::string("cmd@") + word,
                     std::string("device_write(") + word + ")", kIoError,
                     std::string("device Write Error{} (") + word + ")"));
  ops.push_back(op(2, "mac_write", "mac_write", "mac_address(1)", kRefused,
                   "Device MAC address write Error{}"));
}

// The verification, the upkeep after it, and Exit.
void verificationAndExit(std::vector<MatrixOp>& ops) {
  // A MAC address that can't be read back is one that does not match.
  ops.push_back(op(3, "mac_read", "mac_read", "mac_address(0)", kRefused,
                   "MAC Address not correct"));
  ops.push_back(op(3, "keep_alive", "docmd", "queryBusStatus", kIoError, ""));
  // Exit ends the link and the program: there is no one left to tell.
  ops.push_back(
      op(3, "destroy_link", "destroy_link", "destroy_link", kIoError, ""));
}

// A case's name holds letters, digits and "_" only: "CAL:LOCK?" becomes
// "CAL_LOCK_query", "*SAV" "SAV".
std::string plainName(const std::string& name) {
  std::string plain;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
      plain += c;
    else if (c == '?')
      plain += "_query";
    else if (c != '*')
      plain += '_';
  }
  return plain;
}

}  // namespace

std::string MatrixCase::fault() const {
  std::string kind;
  switch (failure) {
    case Failure::Status:
      kind = "status=" + std::to_string(op.injected);
      break;
    case Failure::NoAnswer:
      kind = "noanswer";
      break;
    case Failure::Drop:
      kind = "drop";
      break;
  }
  return op.simOp + "=" + kind + ",once,boot=" + std::to_string(op.link - 1);
}

std::string MatrixCase::expectedError() const {
  std::string text = op.error;
  const auto at = text.find("{}");
  if (at != std::string::npos)
    text.replace(at, 2, core::NumText(static_cast<double>(seenStatus())));
  return text;
}

std::string MatrixCase::name() const {
  static constexpr std::array<const char*, 3> kinds = {"status", "noanswer",
                                                       "drop"};
  return plainName("link" + std::to_string(op.link) + "_" + op.name + "_" +
                   kinds[static_cast<int>(failure)]);
}

void PrintTo(const MatrixCase& c, std::ostream* out) {
  *out << c.name() << " (--fault " << c.fault() << ")";
}

std::vector<MatrixCase> matrixCases() {
  std::vector<MatrixOp> ops;
  commonPath(1, ops);
  firstLinkAndProgramming(ops);
  saveAndReboot(1, ops);
  commonPath(2, ops);
  identityRestore(ops);
  saveAndReboot(2, ops);
  commonPath(3, ops);
  verificationAndExit(ops);

  std::vector<MatrixCase> cases;
  for (const MatrixOp& o : ops)
    for (Failure f : {Failure::Status, Failure::NoAnswer, Failure::Drop})
      cases.push_back({o, f});
  return cases;
}

}  // namespace gw::test
