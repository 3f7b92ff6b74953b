// Flash and web page transfers of the unit model: nothing is programmed
// until a transfer ends whole and checked.
#include <algorithm>

#include "sim/unit/unit_model.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace gw::sim::unit {
namespace {

// The empty name is refused first, since all_of would pass it. The character range leaves out
// spaces, control characters, DEL and, whether char is signed or not, bytes above 127.
bool validPageName(const std::string& name) {
  if (name.empty() || name.size() > GW_MAX_NAME) return false;
  if (name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < 127 && c != '/' && c != '\\' && c != ':';
  });
}

}  // namespace

// Looks at both kinds, so an open web transfer also blocks another owner's flash. As each begin
// also drops its owner's own transfers, at most one transfer is open at a time.
bool UnitModel::anyTransferOfOther(Owner owner) const {
  for (const auto& [id, t] : flashTransfers_)
    if (t.owner != owner) return true;
  for (const auto& [id, t] : webTransfers_)
    if (t.owner != owner) return true;
  return false;
}

// A refused chunk changes nothing, so the right one can still follow. Since received never passes
// length, the subtraction cannot wrap, as offset + size could: with length 10 and received 8, a
// chunk of 3 is refused because 3 > 2.
int UnitModel::append(Incoming& in, std::uint32_t offset,
                      const std::uint8_t* data, std::size_t size) {
  // Chunks come in order; a gap or an overrun means the payload is not
  // what was announced.
  if (offset != in.received || size > in.length - in.received)
    return VXI11_GW_BAD_CRC;
  // The CRC so far goes back in as the seed, so no chunk has to be kept.
  in.crc = vxi11::proto::image::crc32(data, size, in.crc);
  in.received += static_cast<std::uint32_t>(size);
  return VXI11_OK;
}

int UnitModel::flashBegin(int area, const std::vector<std::uint8_t>& header,
                          std::uint32_t length, std::uint32_t crc, Owner owner,
                          std::uint32_t& transfer) {
  transfer = 0;
  // The second test catches values that change when cut to 16 bits: 65636 would become 100 and be
  // judged as that area.
  if (!vxi11::proto::image::validArea(static_cast<std::int16_t>(area)) ||
      area != static_cast<std::int16_t>(area))
    return VXI11_GW_BAD_AREA;
  if (anyTransferOfOther(owner)) return VXI11_GW_BUSY;
  const auto parsed =
      vxi11::proto::image::parseHeader(header.data(), header.size());
  if (!parsed || parsed->area != area ||
      parsed->model != vxi11::proto::image::kModel ||
      parsed->length != length || parsed->crc32 != crc || length > GW_MAX_IMAGE)
    return VXI11_GW_BAD_IMAGE;
  // Comes after every check, so a refused begin leaves the owner's earlier transfer open.
  abandonTransfers(owner);
  FlashTransfer t;
  t.owner = owner;
  t.area = area;
  t.date = parsed->date;
  t.data.length = length;
  t.data.expectedCrc = crc;
  // Flash and web transfers draw on one counter, so an id names one kind only; it starts at 1, and
  // 0 is what a refused begin hands back.
  transfer = nextTransfer_++;
  flashTransfers_[transfer] = t;
  return VXI11_OK;
}

int UnitModel::flashChunk(std::uint32_t transfer, std::uint32_t offset,
                          const std::uint8_t* data, std::size_t size) {
  auto it = flashTransfers_.find(transfer);
  if (it == flashTransfers_.end()) return VXI11_GW_NO_TRANSFER;
  return append(it->second.data, offset, data, size);
}

std::optional<int> UnitModel::flashTransferArea(std::uint32_t transfer) const {
  auto it = flashTransfers_.find(transfer);
  if (it == flashTransfers_.end()) return std::nullopt;
  return it->second.area;
}

int UnitModel::flashEnd(std::uint32_t transfer) {
  auto it = flashTransfers_.find(transfer);
  if (it == flashTransfers_.end()) return VXI11_GW_NO_TRANSFER;
  // Copied because the erase invalidates the iterator. The transfer is gone even when the end
  // fails, so a retry needs a new begin.
  const FlashTransfer t = it->second;
  flashTransfers_.erase(it);
  if (!t.data.complete()) return VXI11_GW_BAD_CRC;
  areaCrcs_[t.area] = t.data.crc;
  invalidAreas_.erase(t.area);
  if (t.area == VXI11_AREA_PROGRAM0) {
    // The factory code starts over: its date, and factory identity fields
    // both live and saved.
    firmwareDate_ = t.date;
    live_ = factorySettings();
    saved_ = live_;
  }
  return VXI11_OK;
}

// Needs the transfer still open to learn its area, so it must run before flashEnd; after that only
// cutArea can mark the area.
void UnitModel::cutProgramming(std::uint32_t transfer) {
  auto it = flashTransfers_.find(transfer);
  if (it == flashTransfers_.end()) return;
  invalidAreas_.insert(it->second.area);
  areaCrcs_.erase(it->second.area);
  flashTransfers_.erase(it);
}

void UnitModel::cutArea(int area) {
  invalidAreas_.insert(area);
  areaCrcs_.erase(area);
}

// Counts announced lengths, not bytes received; for web, the pages announced so far.
int UnitModel::programMs(std::uint32_t transfer) const {
  std::uint64_t bytes = 0;
  if (auto f = flashTransfers_.find(transfer); f != flashTransfers_.end())
    bytes = f->second.data.length;
  if (auto w = webTransfers_.find(transfer); w != webTransfers_.end())
    for (const WebPage& p : w->second.pages) bytes += p.data.length;
  // Rounds up to a whole millisecond: 1 byte at 1000 ms per MiB gives (1000 + 1048575) >> 20 = 1,
  // not 0.
  const std::uint64_t ms =
      (bytes * static_cast<std::uint64_t>(programMsPerMiB_) + (1 << 20) - 1) >>
      20;
  // The cap of one hour also keeps the result within int.
  return static_cast<int>(std::min<std::uint64_t>(ms, 3'600'000));
}

// Nothing for an area not programmed yet, or cut since.
std::optional<std::uint32_t> UnitModel::areaCrc(int area) const {
  auto it = areaCrcs_.find(area);
  if (it == areaCrcs_.end()) return std::nullopt;
  return it->second;
}

int UnitModel::webBegin(std::uint32_t count, Owner owner,
                        std::uint32_t& transfer) {
  transfer = 0;
  if (count == 0 || count > GW_MAX_PAGES) return VXI11_GW_REFUSED;
  if (anyTransferOfOther(owner)) return VXI11_GW_BUSY;
  abandonTransfers(owner);
  WebTransfer t;
  t.owner = owner;
  t.count = count;
  transfer = nextTransfer_++;
  webTransfers_[transfer] = t;
  return VXI11_OK;
}

int UnitModel::webPage(std::uint32_t transfer, const std::string& name,
                       std::uint32_t length, std::uint32_t crc) {
  auto it = webTransfers_.find(transfer);
  if (it == webTransfers_.end()) return VXI11_GW_NO_TRANSFER;
  WebTransfer& t = it->second;
  if (!validPageName(name)) return VXI11_GW_BAD_NAME;
  for (const WebPage& p : t.pages)
    if (p.name == name) return VXI11_GW_BAD_NAME;
  if (t.pages.size() >= t.count || length > GW_MAX_PAGE)
    return VXI11_GW_REFUSED;
  // Chunks go to the last page only, so a page left incomplete here could never be finished. A
  // page of length 0 counts as complete at once if its announced CRC is 0.
  if (!t.pages.empty() && !t.pages.back().data.complete())
    return VXI11_GW_BAD_CRC;
  WebPage page;
  page.name = name;
  page.data.length = length;
  page.data.expectedCrc = crc;
  t.pages.push_back(page);
  return VXI11_OK;
}

// Offsets restart at 0 with each page.
int UnitModel::webChunk(std::uint32_t transfer, std::uint32_t offset,
                        const std::uint8_t* data, std::size_t size) {
  auto it = webTransfers_.find(transfer);
  if (it == webTransfers_.end()) return VXI11_GW_NO_TRANSFER;
  if (it->second.pages.empty()) return VXI11_GW_NO_TRANSFER;
  return append(it->second.pages.back().data, offset, data, size);
}

int UnitModel::webEnd(std::uint32_t transfer) {
  auto it = webTransfers_.find(transfer);
  if (it == webTransfers_.end()) return VXI11_GW_NO_TRANSFER;
  const WebTransfer t = it->second;
  webTransfers_.erase(it);
  if (t.pages.size() != t.count) return VXI11_GW_BAD_CRC;
  for (const WebPage& p : t.pages)
    if (!p.data.complete()) return VXI11_GW_BAD_CRC;
  // Reached only after every check, so a failed end keeps the old set. Only the names are stored.
  webPages_.clear();
  for (const WebPage& p : t.pages) webPages_.push_back(p.name);
  return VXI11_OK;
}

// The id is in one map at most; erasing an absent key does nothing.
void UnitModel::cancelTransfer(std::uint32_t transfer) {
  flashTransfers_.erase(transfer);
  webTransfers_.erase(transfer);
}

void UnitModel::abandonTransfers(Owner owner) {
  std::erase_if(flashTransfers_,
                [owner](const auto& e) { return e.second.owner == owner; });
  std::erase_if(webTransfers_,
                [owner](const auto& e) { return e.second.owner == owner; });
}

}  // namespace gw::sim::unit
