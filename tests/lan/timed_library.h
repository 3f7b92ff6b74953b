// The library as the fault matrix's window talks through it: every call is
// passed on, timed against the bound that vxi11.h states for it with the
// time-outs the test set, and kept with its status, so a run can tell
// where its fault struck and that no call held the window past its bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/instrument_library.h"

namespace gw::test {

// The time-outs a test gives the library (vxi11_set_test_options).
struct LibraryTimeouts {
  int connectMs = 0;
  int ioMs = 0;
  int discoveryMs = 0;
};

class TimedLibrary : public core::InstrumentLibrary {
 public:
  struct Call {
    // The operation, with the argument that tells its kind where one does:
    // "flash_file(100)", "mac_address(1)", "create_link(host)".
    std::string op;
    std::int32_t status = 0;  // findVXIserver: the count
    std::chrono::steady_clock::duration took{};
    std::chrono::milliseconds bound{};
  };

  TimedLibrary(core::InstrumentLibrary& inner, LibraryTimeouts timeouts);

  // Every call so far, in order.
  const std::vector<Call>& calls() const { return calls_; }

  std::int32_t findVXIserver(std::int32_t index, std::string& buffer) override;
  std::int16_t create_link(const std::string& name, std::int32_t a,
                           std::int32_t b, std::int32_t c,
                           std::int32_t& linkId) override;
  std::int16_t destroy_link(std::int32_t linkId) override;
  std::int16_t disconnectEth488() override;
  std::int16_t interface_name(std::int32_t which, std::string& buffer) override;
  std::int16_t device_write(std::int32_t linkId, std::int32_t flags,
                            const std::string& text) override;
  std::int16_t device_read(std::int32_t linkId, std::int32_t flags,
                           std::string& buffer, std::int32_t& length,
                           char term) override;
  std::int16_t queryBusStatus(std::int32_t linkId, std::int32_t which,
                              std::int32_t& status) override;
  std::int16_t mac_address(std::int32_t mode, std::string& buffer) override;
  std::int16_t flash_file(std::int32_t area,
                          const std::string& fileName) override;
  std::int16_t flash_webservice(std::string& list) override;
  std::int16_t commit_config() override;
  std::int16_t reboot() override;
  std::int16_t check_image(std::int32_t area,
                           const std::string& fileName) override;
  std::int16_t check_webservice(const std::string& list) override;
  std::string statusText(std::int16_t status) override;

 private:
  // Runs `call`, keeps it under `op` and checks it against `boundMs`.
  template <class Result>
  Result timed(std::string op, int boundMs,
               const std::function<Result()>& call);
  int callBoundMs() const;
  // What a transfer of pieces of these sizes may take: vxi11.h's
  // CONNECT + 2 * (IO + MARGIN), plus its chunk time for each page (when
  // `pages`) and each chunk of up to 8 KiB.
  int transferBoundMs(const std::vector<std::size_t>& sizes, bool pages) const;

  core::InstrumentLibrary& inner_;
  LibraryTimeouts timeouts_;
  std::vector<Call> calls_;
};

}  // namespace gw::test
