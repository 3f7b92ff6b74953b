/*
 * Plays the instrument library from scripted answers. Most operations follow one path: note()
 * records the call and runs the hook, the caller's buffer is checked as it came in, next() picks
 * the reply, and its text is copied into that buffer before the status is narrowed to 16 bits.
 * Recording comes first, so the log keeps the buffer as it was before the answer. device_write
 * leaves its command in lastWrite_, from which a later device_read finds its reply, so a query
 * must be written before it is read. Discovery answers from `servers` and the file checks from
 * `badFiles`, without next().
 */
#include "tests/logic/support/fake_library.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gw::test {
namespace {

// Reports with ADD_FAILURE, so the call still goes on and answers. The blanks are looked at only
// when the length is right, which gives one failure per buffer at most.
void expectBuffer(const std::string& op, const std::string& buffer,
                  std::size_t length, bool blanks) {
  if (buffer.size() != length)
    ADD_FAILURE() << op << ": buffer of " << buffer.size()
                  << " characters, expected " << length;
  else if (blanks && buffer != std::string(length, ' '))
    ADD_FAILURE() << op << ": buffer not blanked: \"" << buffer << "\"";
}

// Writes the text at the buffer's start, never past its end.
void writeInto(std::string& buffer, const std::string& text) {
  // The buffer keeps its length and whatever lies past the text: "inst0" and its NUL fill 6 of 10
  // characters and leave 4 blanks.
  std::copy_n(text.begin(), std::min(text.size(), buffer.size()),
              buffer.begin());
}

}  // namespace

void FakeLibrary::note(Call call) {
  calls.push_back(std::move(call));
  // The hook runs before the reply is chosen, so it can still script the answer to this very call.
  // Its argument refers into `calls` and holds until that vector grows or is cleared.
  if (onCall) onCall(calls.back());
}

Reply FakeLibrary::next(const std::string& op) {
  auto& queue = scripted_[op];
  if (!queue.empty()) {
    // Copied before the pop, which destroys the queue's front. A scripted reply thus serves one
    // call, while a default serves again and again.
    Reply r = queue.front();
    queue.pop_front();
    return r;
  }
  auto it = defaults_.find(op);
  return it == defaults_.end() ? Reply{} : it->second;
}

// Index 0 returns the count and also writes the first name; other indexes return 0 or -1. With two
// servers, index 0 gives 2, index 1 gives 0 and index 2 gives -1. Blanks are demanded at index 0
// alone, so a caller may reuse the buffer for later fetches.
std::int32_t FakeLibrary::findVXIserver(std::int32_t index,
                                        std::string& buffer) {
  note({"findVXIserver", 0, index, "", buffer});
  expectBuffer("findVXIserver", buffer, 100, index == 0);
  if (index == 0) {
    if (!servers.empty()) writeInto(buffer, servers[0] + '\0');
    return countResult ? *countResult
                       : static_cast<std::int32_t>(servers.size());
  }
  if (failingFetch.count(index) ||
      index >= static_cast<std::int32_t>(servers.size()) || index < 0)
    return -1;
  writeInto(buffer, servers[static_cast<std::size_t>(index)] + '\0');
  return 0;
}

std::int16_t FakeLibrary::create_link(const std::string& name, std::int32_t a,
                                      std::int32_t b, std::int32_t c,
                                      std::int32_t& linkId) {
  // The three numbers are folded into one, so a recorded arg of 0 proves that all three were 0.
  note({"create_link", 0, a | b | c, name, ""});
  const Reply r = next("create_link");
  // A refused link leaves the caller's id untouched and uses up no number: the first success gives
  // 7, the next 8.
  if (r.status == 0) linkId = nextLinkId++;
  return static_cast<std::int16_t>(r.status);
}

std::int16_t FakeLibrary::destroy_link(std::int32_t linkId) {
  note({"destroy_link", linkId, 0, "", ""});
  return static_cast<std::int16_t>(next("destroy_link").status);
}

std::int16_t FakeLibrary::disconnectEth488() {
  note({"disconnectEth488", 0, 0, "", ""});
  return static_cast<std::int16_t>(next("disconnectEth488").status);
}

std::int16_t FakeLibrary::interface_name(std::int32_t which,
                                         std::string& buffer) {
  note({"interface_name", 0, which, "", buffer});
  expectBuffer("interface_name", buffer, 10, true);
  const Reply r = next("interface_name");
  if (r.status == 0) writeInto(buffer, r.text.value_or(interfaceName) + '\0');
  return static_cast<std::int16_t>(r.status);
}

std::int16_t FakeLibrary::device_write(std::int32_t linkId, std::int32_t flags,
                                       const std::string& text) {
  note({"device_write", linkId, flags, text, ""});
  // Kept even when the write is scripted to fail. One line feed is dropped, so "DIAG:IDN?\n"
  // matches the key "DIAG:IDN?".
  lastWrite_ = text;
  if (!lastWrite_.empty() && lastWrite_.back() == '\n') lastWrite_.pop_back();
  return static_cast<std::int16_t>(next("device_write").status);
}

std::int16_t FakeLibrary::device_read(std::int32_t linkId, std::int32_t flags,
                                      std::string& buffer, std::int32_t& length,
                                      char term) {
  note({"device_read", linkId, flags, std::string(1, term), buffer});
  expectBuffer("device_read", buffer, 100, true);
  if (length != 100)
    ADD_FAILURE() << "device_read: length word " << length << ", expected 100";
  Reply r;
  // A scripted read wins over queryReplies, which lets a test fail one read of a query that
  // otherwise has an answer.
  if (!scripted_["device_read"].empty()) {
    r = next("device_read");
  } else if (auto it = queryReplies.find(lastWrite_);
             it != queryReplies.end()) {
    r = it->second;
  } else {
    // The queue is empty here, so this yields the default, and a default without text means the
    // test forgot to script the query.
    r = next("device_read");
    if (!r.text)
      ADD_FAILURE() << "device_read: no reply scripted for \"" << lastWrite_
                    << "\"";
  }
  // Text is written whatever the status, so a failed read can still leave characters behind.
  if (r.text) writeInto(buffer, *r.text);
  return static_cast<std::int16_t>(r.status);
}

std::int16_t FakeLibrary::queryBusStatus(std::int32_t linkId,
                                         std::int32_t which,
                                         std::int32_t& status) {
  note({"queryBusStatus", linkId, which, "", ""});
  // The bus status handed back is 0 in every case; a script can change just the return value.
  status = 0;
  return static_cast<std::int16_t>(next("queryBusStatus").status);
}

std::int16_t FakeLibrary::mac_address(std::int32_t mode, std::string& buffer) {
  note({"mac_address", 0, mode, "", buffer});
  expectBuffer("mac_address", buffer, 11, mode == 0);
  const Reply r = next("mac_address");
  // Only mode 0 fills the buffer. The 8 characters of the default address and the NUL leave 2 of
  // the 11 blank.
  if (mode == 0 && r.status == 0)
    writeInto(buffer, r.text.value_or(mac) + '\0');
  // A failed read puts in the buffer just what was scripted, without a NUL, and does not fall back
  // on `mac`.
  if (mode == 0 && r.status != 0 && r.text) writeInto(buffer, *r.text);
  return static_cast<std::int16_t>(r.status);
}

std::int16_t FakeLibrary::flash_file(std::int32_t area,
                                     const std::string& fileName) {
  note({"flash_file", 0, area, fileName, ""});
  return static_cast<std::int16_t>(next("flash_file").status);
}

std::int16_t FakeLibrary::flash_webservice(std::string& list) {
  note({"flash_webservice", 0, 0, list, ""});
  return static_cast<std::int16_t>(next("flash_webservice").status);
}

std::int16_t FakeLibrary::commit_config() {
  note({"commit_config", 0, 0, "", ""});
  return static_cast<std::int16_t>(next("commit_config").status);
}

std::int16_t FakeLibrary::reboot() {
  note({"reboot", 0, 0, "", ""});
  return static_cast<std::int16_t>(next("reboot").status);
}

std::vector<std::string> FakeLibrary::ops() const {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.op);
  return out;
}

std::vector<std::string> FakeLibrary::writes() const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.op == "device_write") out.push_back(c.text);
  return out;
}

std::vector<Call> FakeLibrary::callsOf(const std::string& op) const {
  std::vector<Call> out;
  for (const auto& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::int16_t FakeLibrary::check_image(std::int32_t area,
                                      const std::string& fileName) {
  // Goes round note(), so onCall does not run and ops() does not show the check.
  checks.push_back({"check_image", 0, area, fileName, {}});
  const auto it = badFiles.find(fileName);
  return it == badFiles.end() ? 0 : it->second;
}

std::int16_t FakeLibrary::check_webservice(const std::string& list) {
  checks.push_back({"check_webservice", 0, 0, list, {}});
  // The names end at the first NUL; without one the whole list is taken.
  const std::string names = list.substr(0, list.find('\0'));
  std::size_t at = 0;
  while (at <= names.size()) {
    // Without a further colon the end is the list's end. For "a:b" the names start at 0 and 2,
    // then `at` becomes 4, past the size of 3, and the loop ends. The first bad name decides the
    // status.
    const std::size_t end = std::min(names.find(':', at), names.size());
    const auto it = badFiles.find(names.substr(at, end - at));
    if (it != badFiles.end()) return it->second;
    at = end + 1;
  }
  return 0;
}

std::string FakeLibrary::statusText(std::int16_t status) {
  return "status " + std::to_string(status);
}

}  // namespace gw::test
