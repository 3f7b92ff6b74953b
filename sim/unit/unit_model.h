// The model-5246 gateway's behaviour, free of sockets: its command set, the
// calibration lock, saved settings, flash areas and web pages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/unit/settings.h"

namespace gw::sim::unit {

struct CommandResult {
  int status = 0;                    // the device_write's error
  std::optional<std::string> reply;  // what the next reads give back
};

// What a unit keeps in flash: all that survives a power cut.
struct Kept {
  Settings saved;
  std::string firmwareDate;
  std::map<int, std::uint32_t> areaCrcs;
  std::set<int> invalidAreas;
  std::vector<std::string> webPages;
  int reboots = 0;

  bool operator==(const Kept&) const = default;
};

class UnitModel {
 public:
  // Who started a transfer (a connection); its transfers end with it.
  using Owner = std::uint64_t;

  explicit UnitModel(UnitConfig config);

  // One message as written by the client, its final line feed included or
  // not.  A query's reply ends in exactly one line feed.
  CommandResult execute(std::string_view message);

  std::string identity() const;
  const Settings& live() const { return live_; }
  const Settings& saved() const { return saved_; }
  const std::string& firmwareDate() const { return firmwareDate_; }
  const std::string& interfaceName() const { return interfaceName_; }
  int reboots() const { return reboots_; }

  // What a power cut would leave now.
  Kept kept() const;
  // Power comes back on a unit that kept `kept`: it starts from the saved
  // settings, as after a reboot.
  void powerOnWith(const Kept& kept);

  int writeMac(const MacBytes& mac);
  int commit();
  // Back with what was saved; unsaved changes and open transfers are lost.
  void reboot();

  // Flash: begin -> chunks in order -> end, which programs the area only
  // when the whole payload arrived and matched its header and CRC-32.
  int flashBegin(int area, const std::vector<std::uint8_t>& header,
                 std::uint32_t length, std::uint32_t crc, Owner owner,
                 std::uint32_t& transfer);
  int flashChunk(std::uint32_t transfer, std::uint32_t offset,
                 const std::uint8_t* data, std::size_t size);
  int flashEnd(std::uint32_t transfer);
  // The area a flash transfer writes, or nothing for an unknown transfer.
  std::optional<int> flashTransferArea(std::uint32_t transfer) const;
  std::optional<std::uint32_t> areaCrc(int area) const;
  // Power lost while `transfer` was programming its area: the area holds
  // neither the old nor the new content until it is programmed whole.
  void cutProgramming(std::uint32_t transfer);
  // Power lost while the area was being programmed after its transfer
  // ended: the same as above.
  void cutArea(int area);
  // How long programming what `transfer` carries takes, in milliseconds
  // (0 for an unknown transfer).
  int programMs(std::uint32_t transfer) const;
  bool areaInvalid(int area) const { return invalidAreas_.count(area) != 0; }
  // Every flash or web page transfer asked for, begun or refused.
  void noteTransferRequest() { ++transferRequests_; }
  int transferRequests() const { return transferRequests_; }

  // Web pages: begin(count) -> per page, page then its chunks -> end, which
  // replaces the page set only when every announced page arrived whole.
  int webBegin(std::uint32_t count, Owner owner, std::uint32_t& transfer);
  int webPage(std::uint32_t transfer, const std::string& name,
              std::uint32_t length, std::uint32_t crc);
  int webChunk(std::uint32_t transfer, std::uint32_t offset,
               const std::uint8_t* data, std::size_t size);
  int webEnd(std::uint32_t transfer);
  const std::vector<std::string>& webPages() const { return webPages_; }

  // Ends one transfer without programming anything.
  void cancelTransfer(std::uint32_t transfer);
  // A dropped connection abandons what it was transferring.
  void abandonTransfers(Owner owner);

 private:
  struct Incoming {  // one payload arriving in order
    std::uint32_t length = 0;
    std::uint32_t expectedCrc = 0;
    std::uint32_t received = 0;
    std::uint32_t crc = 0;
    bool complete() const { return received == length && crc == expectedCrc; }
  };
  struct FlashTransfer {
    Owner owner = 0;
    int area = 0;
    std::string date;
    Incoming data;
  };
  struct WebPage {
    std::string name;
    Incoming data;
  };
  struct WebTransfer {
    Owner owner = 0;
    std::uint32_t count = 0;
    std::vector<WebPage> pages;
  };

  CommandResult setProtected(std::string Settings::*field,
                             const std::string& value);
  bool anyTransferOfOther(Owner owner) const;
  static int append(Incoming& in, std::uint32_t offset,
                    const std::uint8_t* data, std::size_t size);

  Settings live_;
  Settings saved_;
  std::string firmwareDate_;
  std::string interfaceName_;
  int programMsPerMiB_ = 0;
  int reboots_ = 0;
  std::map<int, std::uint32_t> areaCrcs_;
  std::set<int> invalidAreas_;
  int transferRequests_ = 0;
  std::vector<std::string> webPages_;
  std::uint32_t nextTransfer_ = 1;
  std::map<std::uint32_t, FlashTransfer> flashTransfers_;
  std::map<std::uint32_t, WebTransfer> webTransfers_;
};

}  // namespace gw::sim::unit
