// The instrument library interface on our vxi11 library.
#pragma once

#include "core/instrument_library.h"

namespace gw::adapter {

class Vxi11Library : public core::InstrumentLibrary {
 public:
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

  // Not one of the window's operations: true as soon as the unit at the
  // dotted `address` answers, false when it has not within `seconds`.
  static bool answers(const std::string& address, double seconds);
};

}  // namespace gw::adapter
