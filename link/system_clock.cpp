/*
 * Pauses rest on the steady clock, which setting the system time doesn't move; only the date comes
 * from system time.
 */
#include "link/system_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace gw::link {

double SystemClock::monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::rest(double seconds) {
  if (seconds > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

core::Date SystemClock::today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace gw::link
