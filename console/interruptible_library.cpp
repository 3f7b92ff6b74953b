/*
 * Stands between the handlers and the real instrument library and turns calls away once an
 * interrupt is seen. Each call that goes to the unit asks stop() first, then either passes to
 * inner_ unchanged or returns at once. The interrupt is looked at before a call and not during it,
 * so a call already started runs to its end. The two checks and statusText() skip that test.
 */
#include "console/interruptible_library.h"

namespace gw::console {

namespace {
constexpr std::int16_t kStopped = core::status::kInterrupted;
}  // namespace

// The hook runs before the test, so it is also told of calls that are then refused, and an
// interrupt that arrives during the hook still stops the call. After letThrough() the interrupt is
// no longer asked about, but refused_ keeps its value, so refusedAny() still tells that something
// was turned away.
bool InterruptibleLibrary::stop(const char* op) {
  if (before_) before_(op);
  if (letThrough_ || !interrupted_()) return false;
  refused_ = true;
  return true;
}

std::int32_t InterruptibleLibrary::findVXIserver(std::int32_t index,
                                                 std::string& buffer) {
  // A refusal here is -1 and not kStopped, so the result alone does not name the interrupt as its
  // cause; `buffer` is left as it was.
  return stop("findVXIserver") ? -1 : inner_.findVXIserver(index, buffer);
}

std::int16_t InterruptibleLibrary::create_link(const std::string& name,
                                               std::int32_t a, std::int32_t b,
                                               std::int32_t c,
                                               std::int32_t& linkId) {
  // `linkId` is not written on a refusal, so the caller must look at the status before using it.
  return stop("create_link") ? kStopped
                             : inner_.create_link(name, a, b, c, linkId);
}

// Closing a link is refused just as a write is: after an interrupt, letThrough() has to come first
// for the link to be closed.
std::int16_t InterruptibleLibrary::destroy_link(std::int32_t linkId) {
  return stop("destroy_link") ? kStopped : inner_.destroy_link(linkId);
}

std::int16_t InterruptibleLibrary::disconnectEth488() {
  return stop("disconnectEth488") ? kStopped : inner_.disconnectEth488();
}

std::int16_t InterruptibleLibrary::interface_name(std::int32_t which,
                                                  std::string& buffer) {
  return stop("interface_name") ? kStopped
                                : inner_.interface_name(which, buffer);
}

std::int16_t InterruptibleLibrary::device_write(std::int32_t linkId,
                                                std::int32_t flags,
                                                const std::string& text) {
  return stop("device_write") ? kStopped
                              : inner_.device_write(linkId, flags, text);
}

std::int16_t InterruptibleLibrary::device_read(std::int32_t linkId,
                                               std::int32_t flags,
                                               std::string& buffer,
                                               std::int32_t& length,
                                               char term) {
  return stop("device_read")
             ? kStopped
             : inner_.device_read(linkId, flags, buffer, length, term);
}

std::int16_t InterruptibleLibrary::queryBusStatus(std::int32_t linkId,
                                                  std::int32_t which,
                                                  std::int32_t& status) {
  return stop("queryBusStatus") ? kStopped
                                : inner_.queryBusStatus(linkId, which, status);
}

std::int16_t InterruptibleLibrary::mac_address(std::int32_t mode,
                                               std::string& buffer) {
  return stop("mac_address") ? kStopped : inner_.mac_address(mode, buffer);
}

std::int16_t InterruptibleLibrary::flash_file(std::int32_t area,
                                              const std::string& fileName) {
  // An interrupt during a flash lets that file finish; the next call, such as another flash or the
  // commit, is the one refused.
  return stop("flash_file") ? kStopped : inner_.flash_file(area, fileName);
}

std::int16_t InterruptibleLibrary::flash_webservice(std::string& list) {
  return stop("flash_webservice") ? kStopped : inner_.flash_webservice(list);
}

std::int16_t InterruptibleLibrary::commit_config() {
  return stop("commit_config") ? kStopped : inner_.commit_config();
}

std::int16_t InterruptibleLibrary::reboot() {
  return stop("reboot") ? kStopped : inner_.reboot();
}

// The checks send nothing: an interrupt has nothing to stop in them.
std::int16_t InterruptibleLibrary::check_image(std::int32_t area,
                                               const std::string& fileName) {
  return inner_.check_image(area, fileName);
}

std::int16_t InterruptibleLibrary::check_webservice(const std::string& list) {
  return inner_.check_webservice(list);
}

std::string InterruptibleLibrary::statusText(std::int16_t status) {
  // The console's own status: the library never gives it.
  if (status == kStopped) return "stopped by Ctrl-C";
  return inner_.statusText(status);
}

}  // namespace gw::console
