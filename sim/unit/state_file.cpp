/*
 * Lists the live settings, the saved ones, the flash areas and the counters as key=value lines,
 * and replaces a file in one step. Lifecycle::publish() appends its caller's lines to stateText()
 * and uses writeFileAtomically() for the flash file as well.
 */
#include "sim/unit/state_file.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "vxi11/proto/mac_text.h"

namespace gw::sim::unit {
namespace {

// Keeps a value with a newline in it on one line; other bytes pass unchanged.
std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string crcText(const UnitModel& model, int area) {
  if (model.areaInvalid(area)) return "invalid";
  const auto crc = model.areaCrc(area);
  // An absent CRC is told apart from a CRC of zero, which prints as 00000000.
  if (!crc) return "none";
  char text[9];
  std::snprintf(text, sizeof text, "%08x", *crc);
  return text;
}

// `firmwareDate` is written after the revision of the live settings only.
void settingsLines(std::ostringstream& out, const std::string& prefix,
                   const Settings& s, const std::string* firmwareDate) {
  out << prefix << "serial=" << escaped(s.serial) << "\n"
      << prefix << "revision=" << escaped(s.revision) << "\n";
  if (firmwareDate) out << "firmware_date=" << escaped(*firmwareDate) << "\n";
  out << prefix << "mac=" << vxi11::proto::mac::format(s.mac) << "\n"
      << prefix << "lock=" << (s.lock ? 1 : 0) << "\n"
      << prefix << "user_idn_set=" << (s.userIdnSet ? 1 : 0) << "\n"
      << prefix << "user_idn=" << escaped(s.userIdn) << "\n"
      << prefix << "cal_date=" << escaped(s.calDate) << "\n";
}

}  // namespace

std::string stateText(const UnitModel& model) {
  std::ostringstream out;
  settingsLines(out, "", model.live(), &model.firmwareDate());
  // The prefix keeps the two sets apart: serial= is live, saved_serial= is saved.
  settingsLines(out, "saved_", model.saved(), nullptr);
  out << "area_boot_crc=" << crcText(model, -1) << "\n"
      << "area_program0_crc=" << crcText(model, 100) << "\n"
      << "area_program1_crc=" << crcText(model, 101) << "\n"
      << "web_pages=";
  const auto& pages = model.webPages();
  for (std::size_t i = 0; i < pages.size(); ++i)
    out << (i ? ":" : "") << pages[i];
  out << "\n"
      << "reboots=" << model.reboots() << "\n"
      << "transfer_requests=" << model.transferRequests() << "\n";
  return out.str();
}

bool writeFileAtomically(const std::string& path, const std::string& text) {
  // Beside the target, since rename() cannot cross filesystems; the process id keeps two processes
  // from sharing a temporary file.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return false;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closes the file even after a short write. Buffered text may only reach the disk at the close,
  // so its failure counts as a failed write.
  if (std::fclose(f) != 0 || !written) {
    std::remove(temp.c_str());
    return false;
  }
  // On POSIX, rename() replaces an existing file atomically, so a reader finds the old text or the
  // new one, not a part.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace gw::sim::unit
