// The thirteen operations of the instrument library as the utility calls
// them, and the checks of the release's files that two of them make.  Buffers
// follow the library's rules: the caller hands a text of blanks of fixed length
// (100, 11 or 10), the library writes from its start and never past its length,
// and the caller takes the whole text back. Statuses are 16-bit: 0 success,
// anything else an error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gw::core {

// The library's values that the utility passes, named once; the adapter
// checks each against the library's own header.

// Fixed lengths of the interface-name and MAC buffers.
inline constexpr std::size_t kMacLen = 11;
inline constexpr std::size_t kIfNameLen = 10;

// Flags of device_write and device_read.
namespace flag {
// device_write: the text's last byte ends the message.
inline constexpr std::int32_t kEnd = 8;
// device_read: the reply also ends at the termination character.
inline constexpr std::int32_t kTermChar = 128;
}  // namespace flag

// Flash areas of flash_file.
namespace area {
inline constexpr std::int32_t kBoot = -1;
inline constexpr std::int32_t kFactoryCode = 100;
inline constexpr std::int32_t kUserProgram = 101;
}  // namespace area

// Modes of mac_address.
namespace mac_mode {
inline constexpr std::int32_t kRead = 0;
inline constexpr std::int32_t kWrite = 1;
}  // namespace mac_mode

// The library's own statuses for a call it refused on the PC, before
// anything went out to the unit: an argument it would not send, or an image
// or page file that is missing or wrong.
namespace status {
inline constexpr std::int16_t kBadArgument = -8;
inline constexpr std::int16_t kFileMissing = -20;
inline constexpr std::int16_t kFileUnreadable = -21;
inline constexpr std::int16_t kImageHeader = -22;
inline constexpr std::int16_t kImageArea = -23;
inline constexpr std::int16_t kImageModel = -24;
inline constexpr std::int16_t kImageCrc = -25;
inline constexpr std::int16_t kFileName = -26;
inline constexpr std::int16_t kFileTooLarge = -27;
inline constexpr std::int16_t kFileType = -28;
inline constexpr std::int16_t kImageLength = -29;
inline constexpr std::int16_t kPageRepeated = -30;

// Not the library's: the console's answer, without calling the library,
// to a call asked for after the operator interrupted the run.
inline constexpr std::int16_t kInterrupted = -99;

// False only when the call failed before sending anything; any other
// status (success, the unit's own, a transport failure) may follow bytes
// that reached the unit.
constexpr bool mayHaveReachedUnit(std::int16_t s) {
  return s != kBadArgument && s != kInterrupted &&
         (s < kPageRepeated || s > kFileMissing);
}
}  // namespace status

class InstrumentLibrary {
 public:
  virtual ~InstrumentLibrary() = default;

  // Index 0: searches, returns the count (-1 on failure) and name 0;
  // index i: name i, -1 on failure.  The 32-bit result is the caller's to
  // narrow.
  virtual std::int32_t findVXIserver(std::int32_t index,
                                     std::string& buffer) = 0;
  virtual std::int16_t create_link(const std::string& name, std::int32_t a,
                                   std::int32_t b, std::int32_t c,
                                   std::int32_t& linkId) = 0;
  virtual std::int16_t destroy_link(std::int32_t linkId) = 0;
  virtual std::int16_t disconnectEth488() = 0;
  virtual std::int16_t interface_name(std::int32_t which,
                                      std::string& buffer) = 0;
  virtual std::int16_t device_write(std::int32_t linkId, std::int32_t flags,
                                    const std::string& text) = 0;
  virtual std::int16_t device_read(std::int32_t linkId, std::int32_t flags,
                                   std::string& buffer, std::int32_t& length,
                                   char term) = 0;
  virtual std::int16_t queryBusStatus(std::int32_t linkId, std::int32_t which,
                                      std::int32_t& status) = 0;
  virtual std::int16_t mac_address(std::int32_t mode, std::string& buffer) = 0;
  virtual std::int16_t flash_file(std::int32_t area,
                                  const std::string& fileName) = 0;
  // The list ends in the NUL that the caller appended; the buffer is
  // writable, and what the library leaves in it is not used.
  virtual std::int16_t flash_webservice(std::string& list) = 0;
  virtual std::int16_t commit_config() = 0;
  virtual std::int16_t reboot() = 0;

  // The checks that flash_file and flash_webservice make before they send
  // anything, made alone: nothing is sent, no unit is needed.
  virtual std::int16_t check_image(std::int32_t area,
                                   const std::string& fileName) = 0;
  virtual std::int16_t check_webservice(const std::string& list) = 0;
  // What a status means, in a few words ("image made for another model").
  virtual std::string statusText(std::int16_t status) = 0;
};

}  // namespace gw::core
