/*
 * Wraps another instrument library so that a harness can follow and pause a program between its
 * library calls. The overrides here contain no logic of their own: each passes an operation name,
 * a printable argument and a lambda to one shared routine, which counts the call, stops at the
 * plan's points, runs the lambda and appends a trace line. The harness and the program meet only
 * through files in the plan's folder. The count is the one key that joins a plan to a trace, so a
 * trace from one run tells which numbers to hold in the next.
 */
#include "tests/lan/held_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace gw::test {

namespace {

// A value on one line: quoted, with C's escapes for what is not printable.
std::string quoted(const std::string& value) {
  // Tabs and line ends come out as escapes, so a quoted value cannot break the tab-separated trace
  // line it is put in.
  std::string out = "\"";
  for (const char c : value) {
    // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9; unsigned,
    // it gives \xe9.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (b < 0x20 || b >= 0x7f) {
      // Five bytes: backslash, x, two hex digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* whenName(HoldPlan::When w) {
  return w == HoldPlan::When::Before ? "before" : "after";
}

// Written under another name first, so a reader never sees half of it.
void writeWhole(const std::string& path, const std::string& text) {
  const std::string temp = path + ".part";
  {
    // The inner braces close the stream before the rename, so the text has left its buffer by
    // then.
    std::ofstream out(temp, std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temp, path);
}

// The list that flash_webservice takes ends at its NUL.
std::string pageList(const std::string& list) {
  // Without a NUL, find gives npos and substr keeps the whole string.
  return list.substr(0, list.find('\0'));
}

}  // namespace

// On false, `out.points` may still hold the points read before the bad one. The folder and the
// limit are left alone.
bool parseHoldPlan(const std::string& text, HoldPlan& out) {
  out.points.clear();
  std::size_t start = 0;
  // The <= gives empty text, or a trailing comma as in "3:after,", one more round with an empty
  // point, which is refused for having no colon.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string point = text.substr(start, end - start);
    // At most nine digits may precede the colon, so stol below cannot overflow. In "12:after" the
    // first non-digit is the colon itself at 2, which passes; in "1x:after" it is at 1, before the
    // colon, and fails.
    const auto colon = point.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 9 ||
        point.find_first_not_of("0123456789") < colon)
      return false;
    const std::string when = point.substr(colon + 1);
    if (when != "before" && when != "after") return false;
    const long index = std::stol(point.substr(0, colon));
    // Calls count from 1, so a point at 0 would never be reached.
    if (index <= 0) return false;
    out.points.push_back({index, when == "before" ? HoldPlan::When::Before
                                                  : HoldPlan::When::After});
    start = end + 1;
  }
  return !out.points.empty();
}

HeldLibrary::HeldLibrary(core::InstrumentLibrary& inner, std::string traceFile,
                         HoldPlan holds)
    : inner_(inner),
      traceFile_(std::move(traceFile)),
      holds_(std::move(holds)) {}

// Callers name Result themselves, since it cannot be deduced from a lambda passed as a
// std::function.
template <class Result>
Result HeldLibrary::numbered(const char* op, const std::string& argument,
                             const std::function<Result()>& call) {
  const long index = ++calls_;
  holdAt(index, HoldPlan::When::Before, op);
  const Result result = call();
  holdAt(index, HoldPlan::When::After, op);
  // The line is written after the second hold, so a run killed while held at 3:after has done call
  // 3 but its trace ends at call 2.
  trace(index, op, argument, result);
  return result;
}

void HeldLibrary::holdAt(long index, HoldPlan::When when, const char* op) {
  // A point listed twice still holds once, as any match is enough.
  const bool held = std::any_of(
      holds_.points.begin(), holds_.points.end(),
      [&](const auto& p) { return p.index == index && p.when == when; });
  if (!held) return;
  const std::string go = holds_.folder + "/go";
  writeWhole(holds_.folder + "/held",
             std::to_string(index) + " " + whenName(when) + " " + op + "\n");
  const auto deadline = std::chrono::steady_clock::now() + holds_.limit;
  while (!std::filesystem::exists(go)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "gateway-update-cli-held: no go within "
                << holds_.limit.count() / 1000 << " s at call " << index << " ("
                << op << "); going on\n";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The next hold waits for a go of its own.
  std::error_code ignored;
  std::filesystem::remove(go, ignored);
}

// A trace file that cannot be opened is passed over, so tracing does not change the result the
// program gets. Lines are added to what the file already holds.
void HeldLibrary::trace(long index, const char* op, const std::string& argument,
                        long status) {
  if (traceFile_.empty()) return;
  // One write per line in append mode: a run killed at any instant leaves
  // whole lines behind.
  const std::string line = std::to_string(index) + "\t" + op + "\t" + argument +
                           "\t" + std::to_string(status) + "\n";
  const int fd = ::open(traceFile_.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::int32_t HeldLibrary::findVXIserver(std::int32_t index,
                                        std::string& buffer) {
  return numbered<std::int32_t>("findVXIserver", std::to_string(index), [&] {
    return inner_.findVXIserver(index, buffer);
  });
}

std::int16_t HeldLibrary::create_link(const std::string& name, std::int32_t a,
                                      std::int32_t b, std::int32_t c,
                                      std::int32_t& linkId) {
  return numbered<std::int16_t>("create_link", quoted(name), [&] {
    return inner_.create_link(name, a, b, c, linkId);
  });
}

std::int16_t HeldLibrary::destroy_link(std::int32_t linkId) {
  return numbered<std::int16_t>("destroy_link", "-",
                                [&] { return inner_.destroy_link(linkId); });
}

std::int16_t HeldLibrary::disconnectEth488() {
  return numbered<std::int16_t>("disconnectEth488", "-",
                                [&] { return inner_.disconnectEth488(); });
}

std::int16_t HeldLibrary::interface_name(std::int32_t which,
                                         std::string& buffer) {
  return numbered<std::int16_t>("interface_name", std::to_string(which), [&] {
    return inner_.interface_name(which, buffer);
  });
}

std::int16_t HeldLibrary::device_write(std::int32_t linkId, std::int32_t flags,
                                       const std::string& text) {
  return numbered<std::int16_t>("device_write", quoted(text), [&] {
    return inner_.device_write(linkId, flags, text);
  });
}

std::int16_t HeldLibrary::device_read(std::int32_t linkId, std::int32_t flags,
                                      std::string& buffer, std::int32_t& length,
                                      char term) {
  // What was read is not traced, only the status.
  return numbered<std::int16_t>("device_read", "-", [&] {
    return inner_.device_read(linkId, flags, buffer, length, term);
  });
}

std::int16_t HeldLibrary::queryBusStatus(std::int32_t linkId,
                                         std::int32_t which,
                                         std::int32_t& status) {
  // The traced status is the call's return value, not the bus status handed back through `status`.
  return numbered<std::int16_t>("queryBusStatus", std::to_string(which), [&] {
    return inner_.queryBusStatus(linkId, which, status);
  });
}

std::int16_t HeldLibrary::mac_address(std::int32_t mode, std::string& buffer) {
  return numbered<std::int16_t>(
      "mac_address", mode == core::mac_mode::kWrite ? "write" : "read",
      [&] { return inner_.mac_address(mode, buffer); });
}

std::int16_t HeldLibrary::flash_file(std::int32_t area,
                                     const std::string& fileName) {
  return numbered<std::int16_t>(
      "flash_file", std::to_string(area) + " " + quoted(fileName),
      [&] { return inner_.flash_file(area, fileName); });
}

std::int16_t HeldLibrary::flash_webservice(std::string& list) {
  // The argument is built before the call runs, so the trace shows the list as the program passed
  // it, even if the call changes it.
  return numbered<std::int16_t>("flash_webservice", quoted(pageList(list)),
                                [&] { return inner_.flash_webservice(list); });
}

std::int16_t HeldLibrary::commit_config() {
  return numbered<std::int16_t>("commit_config", "-",
                                [&] { return inner_.commit_config(); });
}

std::int16_t HeldLibrary::reboot() {
  return numbered<std::int16_t>("reboot", "-", [&] { return inner_.reboot(); });
}

}  // namespace gw::test
