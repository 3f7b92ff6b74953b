// The library as gateway-update-cli-held hands it to the program: every
// call numbered from 1, optionally written to a trace file, and chosen
// calls held (before they start, or after their reply and before the
// program sees it) until a harness says go.  It wraps the library the program
// built, the one that refuses calls after an interrupt, so a signal that
// arrives while a call is held before it stops that call as it would stop it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/instrument_library.h"

namespace gw::test {

// Where calls are held: at each point the call waits, and the next point
// is held after the go of the one before.
struct HoldPlan {
  enum class When { Before, After };
  struct Point {
    long index = 0;
    When when = When::Before;
  };
  std::vector<Point> points;
  // Where a hold is told (DIR/held) and the go awaited (DIR/go, removed
  // once seen).
  std::string folder;
  // A harness that never says go does not keep the program forever.
  std::chrono::milliseconds limit{120000};
};

// "N:before" or "N:after", or several of them joined by commas; false
// when `text` is none of these.
bool parseHoldPlan(const std::string& text, HoldPlan& out);

class HeldLibrary : public core::InstrumentLibrary {
 public:
  // `traceFile` empty: no trace.
  HeldLibrary(core::InstrumentLibrary& inner, std::string traceFile,
              HoldPlan holds);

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
  // The checks of release files send nothing: they are not numbered.
  std::int16_t check_image(std::int32_t area,
                           const std::string& fileName) override {
    return inner_.check_image(area, fileName);
  }
  std::int16_t check_webservice(const std::string& list) override {
    return inner_.check_webservice(list);
  }
  std::string statusText(std::int16_t status) override {
    return inner_.statusText(status);
  }

 private:
  // Numbers the call, holds it where told, runs it and traces it.
  template <class Result>
  Result numbered(const char* op, const std::string& argument,
                  const std::function<Result()>& call);
  void holdAt(long index, HoldPlan::When when, const char* op);
  void trace(long index, const char* op, const std::string& argument,
             long status);

  core::InstrumentLibrary& inner_;
  std::string traceFile_;
  HoldPlan holds_;
  long calls_ = 0;
};

}  // namespace gw::test
