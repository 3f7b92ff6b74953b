/*
 * Passes each library call on to the wrapped library. Calls that can reach the network run through
 * timed(), which measures the call, checks the time against a bound worked out beforehand and
 * appends an entry to calls_ in call order. The bound is one fixed sum for short calls, the
 * discovery time-out for a search, and a sum that grows with the file sizes for the two flash
 * transfers. The image and web page checks and statusText() skip timed(), so they leave no entry.
 */
#include "tests/lan/timed_library.h"

#include <filesystem>

#include "tests/lan/lan_files.h"
#include "tests/support/counts.h"
#include "vxi11/vxi11.h"

namespace gw::test {

namespace {

// The payload length an image file's header states; 0 when it has none.
std::size_t imagePayload(const std::string& file) {
  // Without a readable header the payload counts as 0, which adds no chunk time, so the transfer
  // is held to the base bound alone.
  const auto header = imageHeader(file);
  return header ? header->length : 0;
}

// The sizes of the files of a ':'-joined list that ends at its NUL.
std::vector<std::size_t> pageSizes(const std::string& list) {
  std::vector<std::size_t> sizes;
  // With no NUL in the list, find() gives npos and substr() keeps the whole text.
  const std::string names = list.substr(0, list.find('\0'));
  std::size_t start = 0;
  // The test is <= so that a name after a trailing ':' still counts, as an empty one. For
  // "a.htm:b.htm" (11 characters) the first name ends at 5, the second starts at 6 and ends at 11,
  // and start becomes 12, which ends the loop. An empty list gives one entry of size 0.
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find(':', start), names.size());
    std::error_code ignored;
    const auto size =
        std::filesystem::file_size(names.substr(start, end - start), ignored);
    // On an error file_size() returns the largest value of its type, so a file that can't be read
    // is entered as 0 instead. The error_code form also keeps it from throwing.
    sizes.push_back(ignored ? 0 : static_cast<std::size_t>(size));
    start = end + 1;
  }
  return sizes;
}

}  // namespace

// Only a reference to the inner library is kept, so it must outlive this object.
TimedLibrary::TimedLibrary(core::InstrumentLibrary& inner,
                           LibraryTimeouts timeouts)
    : inner_(inner), timeouts_(timeouts) {}

int TimedLibrary::callBoundMs() const {
  return timeouts_.connectMs + timeouts_.ioMs + VXI11_CALL_MARGIN_MS;
}

int TimedLibrary::transferBoundMs(const std::vector<std::size_t>& sizes,
                                  bool pages) const {
  // This part is the same for every transfer, whatever its size; the loop adds the chunk time.
  int bound = timeouts_.connectMs + 2 * VXI11_CALL_MARGIN_MS +
              (1 + VXI11_PROGRAM_IO_TIMES) * timeouts_.ioMs;
  for (const std::size_t size : sizes) {
    // Rounds up to whole chunks: with 8 KiB chunks, 20000 bytes give (20000 + 8191) / 8192 = 3.
    // Size 0 gives no chunk, though a page still adds its one extra chunk time.
    const auto chunks =
        static_cast<int>((size + GW_MAX_CHUNK - 1) / GW_MAX_CHUNK);
    bound += (chunks + (pages ? 1 : 0)) * VXI11_CHUNK_MS;
  }
  return bound;
}

// Callers name Result themselves, because it can't be deduced from a lambda passed as a
// std::function. The call runs before timed() returns, so lambdas may capture the caller's
// arguments by reference.
template <class Result>
Result TimedLibrary::timed(std::string op, int boundMs,
                           const std::function<Result()>& call) {
  const auto start = std::chrono::steady_clock::now();
  const Result result = call();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::chrono::milliseconds bound(boundMs);
  // This has to come before the push_back, which moves op away. The entry is added after the call
  // returns, so a call that throws leaves none.
  expectWithinBound(took, bound, op);
  calls_.push_back({std::move(op), result, took, bound});
  return result;
}

std::int32_t TimedLibrary::findVXIserver(std::int32_t index,
                                         std::string& buffer) {
  // Index 0 starts the search and may take the whole discovery time-out; other indexes are held to
  // the bound of an ordinary call.
  return timed<std::int32_t>(
      index == 0 ? "findVXIserver(search)" : "findVXIserver(fetch)",
      index == 0 ? timeouts_.discoveryMs : callBoundMs(),
      [&] { return inner_.findVXIserver(index, buffer); });
}

std::int16_t TimedLibrary::create_link(const std::string& name, std::int32_t a,
                                       std::int32_t b, std::int32_t c,
                                       std::int32_t& linkId) {
  return timed<std::int16_t>(
      name.empty() ? "create_link(interface)" : "create_link(host)",
      callBoundMs(), [&] { return inner_.create_link(name, a, b, c, linkId); });
}

std::int16_t TimedLibrary::destroy_link(std::int32_t linkId) {
  return timed<std::int16_t>("destroy_link", callBoundMs(),
                             [&] { return inner_.destroy_link(linkId); });
}

std::int16_t TimedLibrary::disconnectEth488() {
  return timed<std::int16_t>("disconnectEth488", callBoundMs(),
                             [&] { return inner_.disconnectEth488(); });
}

std::int16_t TimedLibrary::interface_name(std::int32_t which,
                                          std::string& buffer) {
  return timed<std::int16_t>("interface_name", callBoundMs(), [&] {
    return inner_.interface_name(which, buffer);
  });
}

std::int16_t TimedLibrary::device_write(std::int32_t linkId, std::int32_t flags,
                                        const std::string& text) {
  // The command word tells which write of a sequence this was.
  const std::string word = text.substr(0, text.find_first_of(" \n"));
  // Text without a space or newline is used whole as the word. For example, "ABC 1\n" is kept as
  // "device_write(ABC)".
  return timed<std::int16_t>("device_write(" + word + ")", callBoundMs(), [&] {
    return inner_.device_write(linkId, flags, text);
  });
}

std::int16_t TimedLibrary::device_read(std::int32_t linkId, std::int32_t flags,
                                       std::string& buffer,
                                       std::int32_t& length, char term) {
  return timed<std::int16_t>("device_read", callBoundMs(), [&] {
    return inner_.device_read(linkId, flags, buffer, length, term);
  });
}

std::int16_t TimedLibrary::queryBusStatus(std::int32_t linkId,
                                          std::int32_t which,
                                          std::int32_t& status) {
  return timed<std::int16_t>("queryBusStatus", callBoundMs(), [&] {
    return inner_.queryBusStatus(linkId, which, status);
  });
}

std::int16_t TimedLibrary::mac_address(std::int32_t mode, std::string& buffer) {
  return timed<std::int16_t>("mac_address(" + std::to_string(mode) + ")",
                             callBoundMs(),
                             [&] { return inner_.mac_address(mode, buffer); });
}

std::int16_t TimedLibrary::flash_file(std::int32_t area,
                                      const std::string& fileName) {
  // The bound follows the payload length stated in the image's header, not the size of the file on
  // disk.
  return timed<std::int16_t>("flash_file(" + std::to_string(area) + ")",
                             transferBoundMs({imagePayload(fileName)}, false),
                             [&] { return inner_.flash_file(area, fileName); });
}

std::int16_t TimedLibrary::flash_webservice(std::string& list) {
  // The sizes are taken from the list before the call runs, as the library gets the list by
  // non-const reference and could change it.
  return timed<std::int16_t>("flash_webservice",
                             transferBoundMs(pageSizes(list), true),
                             [&] { return inner_.flash_webservice(list); });
}

std::int16_t TimedLibrary::commit_config() {
  return timed<std::int16_t>("commit_config", callBoundMs(),
                             [&] { return inner_.commit_config(); });
}

std::int16_t TimedLibrary::reboot() {
  return timed<std::int16_t>("reboot", callBoundMs(),
                             [&] { return inner_.reboot(); });
}

// The checks read local files: no bound of the network's.
std::int16_t TimedLibrary::check_image(std::int32_t area,
                                       const std::string& fileName) {
  return inner_.check_image(area, fileName);
}

std::int16_t TimedLibrary::check_webservice(const std::string& list) {
  return inner_.check_webservice(list);
}

std::string TimedLibrary::statusText(std::int16_t status) {
  return inner_.statusText(status);
}

}  // namespace gw::test
