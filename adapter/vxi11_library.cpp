/*
 * Carries the instrument library interface over to the C calls of vxi11. Input texts go down as C
 * strings and numeric results come back through the caller's own variables. Texts that the library
 * fills pass through a CBuffer, which is built from the text, handed to the call and copied back
 * afterwards, whatever the status. Status codes return untranslated, which the assertions below
 * make possible. No method keeps state here: a link is known only by the number that create_link
 * hands out.
 */
#include "adapter/vxi11_library.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vxi11/vxi11.h"

namespace gw::adapter {

// The utility names the library's values once, in its interface; they must
// be the values this library takes.
static_assert(core::kMacLen == VXI11_MAC_LEN);
static_assert(core::kIfNameLen == VXI11_IFNAME_LEN);
static_assert(core::flag::kEnd == VXI11_FLAG_END);
static_assert(core::flag::kTermChar == VXI11_FLAG_TERMCHRSET);
static_assert(core::area::kBoot == VXI11_AREA_BOOT);
static_assert(core::area::kFactoryCode == VXI11_AREA_PROGRAM0);
static_assert(core::area::kUserProgram == VXI11_AREA_PROGRAM1);
static_assert(core::mac_mode::kRead == VXI11_MAC_READ);
static_assert(core::mac_mode::kWrite == VXI11_MAC_WRITE);
// The methods below return the library's status as it is, so these codes must match one for one. A
// changed number on either side stops the build here instead of giving callers the wrong error.
static_assert(core::status::kBadArgument == VXI11_E_BAD_ARGUMENT);
static_assert(core::status::kFileMissing == VXI11_E_FILE_MISSING);
static_assert(core::status::kFileUnreadable == VXI11_E_FILE_UNREADABLE);
static_assert(core::status::kImageHeader == VXI11_E_IMAGE_HEADER);
static_assert(core::status::kImageArea == VXI11_E_IMAGE_AREA);
static_assert(core::status::kImageModel == VXI11_E_IMAGE_MODEL);
static_assert(core::status::kImageCrc == VXI11_E_IMAGE_CRC);
static_assert(core::status::kFileName == VXI11_E_FILE_NAME);
static_assert(core::status::kFileTooLarge == VXI11_E_FILE_TOO_LARGE);
static_assert(core::status::kFileType == VXI11_E_FILE_TYPE);
static_assert(core::status::kImageLength == VXI11_E_IMAGE_LENGTH);
static_assert(core::status::kPageRepeated == VXI11_E_PAGE_REPEATED);

namespace {

// A writable copy of a buffer text with one NUL after it, handed to the
// library and copied back to the text's own length, so the text keeps its
// length.  The copy is never shorter than the library's fixed length for
// that buffer, so a short text cannot let the library write past it.
class CBuffer {
 public:
  // The size is the larger of the two lengths plus one for the NUL. A text of 3 characters with a
  // fixed length of 12 gives 13 bytes: the 3 characters, then 10 NULs.
  CBuffer(const std::string& text, std::size_t fixedLength)
      : bytes_(std::max(text.size(), fixedLength) + 1, '\0') {
    std::memcpy(bytes_.data(), text.data(), text.size());
  }
  char* data() { return bytes_.data(); }
  // Takes the length from the text itself, so the text must not change size between construction
  // and this call. A text of 3 gets back 3 characters, even if the library wrote more into the
  // copy.
  void copyBack(std::string& text) const {
    text.assign(bytes_.data(), text.size());
  }

 private:
  std::vector<char> bytes_;
};

}  // namespace

std::int32_t Vxi11Library::findVXIserver(std::int32_t index,
                                         std::string& buffer) {
  // The buffer is padded to the full name length because the call is given no size. The caller
  // sees only as much of a name as its text had room for.
  CBuffer c(buffer, VXI11_NAME_LEN);
  const std::int32_t result = vxi11_find_server(index, c.data());
  c.copyBack(buffer);
  return result;
}

std::int16_t Vxi11Library::create_link(const std::string& name, std::int32_t a,
                                       std::int32_t b, std::int32_t c,
                                       std::int32_t& linkId) {
  return vxi11_create_link(name.c_str(), a, b, c, &linkId);
}

std::int16_t Vxi11Library::destroy_link(std::int32_t linkId) {
  return vxi11_destroy_link(linkId);
}

std::int16_t Vxi11Library::disconnectEth488() { return vxi11_disconnect(); }

std::int16_t Vxi11Library::interface_name(std::int32_t which,
                                          std::string& buffer) {
  CBuffer c(buffer, VXI11_IFNAME_LEN);
  const std::int16_t status = vxi11_interface_name(which, c.data());
  c.copyBack(buffer);
  return status;
}

std::int16_t Vxi11Library::device_write(std::int32_t linkId, std::int32_t flags,
                                        const std::string& text) {
  return vxi11_device_write(linkId, flags, text.c_str());
}

// On entry `length` is the most the caller wants; on return it is the count the library left
// there. The text keeps its size, so the caller needs `length` to tell where the reply ends.
std::int16_t Vxi11Library::device_read(std::int32_t linkId, std::int32_t flags,
                                       std::string& buffer,
                                       std::int32_t& length, char term) {
  // No fixed length is needed, since the library is told the limit through `n`. With a text of 100
  // and a `length` of 256, `n` goes in as 100.
  CBuffer c(buffer, 0);
  // Never more than the text holds, whatever length the caller passed.
  std::int32_t n =
      std::min<std::int32_t>(length, static_cast<std::int32_t>(buffer.size()));
  // The cast keeps a terminator above 127 as the same byte where char is signed: -1 becomes 255.
  const std::int16_t status = vxi11_device_read(
      linkId, flags, c.data(), &n, static_cast<std::uint8_t>(term));
  length = n;
  c.copyBack(buffer);
  return status;
}

std::int16_t Vxi11Library::queryBusStatus(std::int32_t linkId,
                                          std::int32_t which,
                                          std::int32_t& status) {
  return vxi11_query_bus_status(linkId, which, &status);
}

std::int16_t Vxi11Library::mac_address(std::int32_t mode, std::string& buffer) {
  CBuffer c(buffer, VXI11_MAC_LEN);
  const std::int16_t status = vxi11_mac_address(mode, c.data());
  c.copyBack(buffer);
  return status;
}

std::int16_t Vxi11Library::flash_file(std::int32_t area,
                                      const std::string& fileName) {
  return vxi11_flash_file(area, fileName.c_str());
}

std::int16_t Vxi11Library::flash_webservice(std::string& list) {
  // With no fixed length to pad to, the copy is just the list and its NUL, and changes come back
  // within the list's present length.
  CBuffer c(list, 0);
  const std::int16_t status = vxi11_flash_webservice(c.data());
  c.copyBack(list);
  return status;
}

std::int16_t Vxi11Library::commit_config() { return vxi11_commit_config(); }

std::int16_t Vxi11Library::reboot() { return vxi11_reboot(); }

std::int16_t Vxi11Library::check_image(std::int32_t area,
                                       const std::string& fileName) {
  return vxi11_check_image(area, fileName.c_str());
}

std::int16_t Vxi11Library::check_webservice(const std::string& list) {
  return vxi11_check_webservice(list.c_str());
}

std::string Vxi11Library::statusText(std::int16_t status) {
  return vxi11_status_text(status);
}

bool Vxi11Library::answers(const std::string& address, double seconds) {
  // Clamping comes before the cast, so a negative time becomes 0 and a long one stops at the
  // probe's maximum, both within the integer's range. Within that maximum, 0.25 seconds becomes
  // 250 ms.
  const double ms = std::clamp(seconds * 1000.0, 0.0,
                               static_cast<double>(VXI11_PROBE_MAX_MS));
  return vxi11_probe(address.c_str(), static_cast<std::int32_t>(ms)) ==
         VXI11_OK;
}

}  // namespace gw::adapter
