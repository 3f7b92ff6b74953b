// The instrument library as the console hands it to the handlers: once
// the operator interrupts the run (Ctrl-C, SIGTERM), the call under way
// ends as it would, and no further call starts: each answers at once with
// kInterrupted, which counts as sent nowhere.  The handlers then end as
// they end on a failed call, so the program state and the record say how
// far the update got.  Exit's own calls go through again (setting a lock
// that the first link cleared), once the run lets them.
#pragma once

#include <functional>

#include "core/instrument_library.h"

namespace gw::console {

class InterruptibleLibrary : public core::InstrumentLibrary {
 public:
  InterruptibleLibrary(core::InstrumentLibrary& inner,
                       std::function<bool()> interrupted)
      : inner_(inner), interrupted_(std::move(interrupted)) {}

  // From now on calls go through whatever happened: the session's end.
  void letThrough() { letThrough_ = true; }
  // A call was refused because of an interrupt.
  bool refusedAny() const { return refused_; }
  // Runs before each call that goes to the unit, with its name.
  void beforeEachCall(std::function<void(const char* op)> hook) {
    before_ = std::move(hook);
  }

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
  // True when the next call must not start.
  bool stop(const char* op);

  core::InstrumentLibrary& inner_;
  std::function<bool()> interrupted_;
  std::function<void(const char*)> before_;
  bool letThrough_ = false;
  bool refused_ = false;
};

}  // namespace gw::console
