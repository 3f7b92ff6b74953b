// The update record: what the first link captured of a unit, kept outside
// the program before any flash step can erase it on the unit, and how far
// each update went.  The window's program writes it; a later restore reads
// it back.  Nothing in it is read back into the program state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::core {

// What the reflash erases and the update writes back, as the first link
// read it.
struct CapturedUnit {
  std::string address;
  std::string identity;
  std::string serial;
  std::string mac;  // the MAC text, without the buffer's NUL and blanks
  std::optional<std::string> userIdentity;  // none: the unit had none
  std::int16_t lock = 0;

  bool operator==(const CapturedUnit&) const = default;
};

// The stages of one update, in the order it reaches them.
enum class UpdateStage { FlashStarted, Programmed, Restored, Saved, Verified };

constexpr std::string_view stageName(UpdateStage s) {
  switch (s) {
    case UpdateStage::FlashStarted:
      return "flash started";
    case UpdateStage::Programmed:
      return "programmed";
    case UpdateStage::Restored:
      return "identity restored";
    case UpdateStage::Saved:
      return "saved";
    case UpdateStage::Verified:
      return "verified";
  }
  return "";
}

// An update that the record holds whole, whose flash may have reached its
// unit and that was never verified: its identity may still be wanted back.
struct UnfinishedUpdate {
  // Counted from 1 in the order the updates began, over every record file.
  int number = 0;
  std::string id;
  std::string began;  // when, as the record writes it
  CapturedUnit unit;
  // The flash was programmed in full; else it must be programmed again
  // before the identity is written back.
  bool programmed = false;

  bool operator==(const UnfinishedUpdate&) const = default;
};

class UpdateRecord {
 public:
  virtual ~UpdateRecord() = default;

  // Starts the record of a new update.  True once every captured value is
  // on disk for good; `id` then names the update in the calls below.
  virtual bool began(const CapturedUnit& unit, std::string& id) = 0;
  virtual bool stage(const std::string& id, UpdateStage stage) = 0;
  // The failure as the operator was told it.
  virtual bool failure(const std::string& id, const std::string& text) = 0;
  // The record's unfinished updates that can be written back, in the order
  // they began; none when there are none or the record can't be read.
  virtual std::vector<UnfinishedUpdate> unfinished() = 0;
  // True when the newest update of the unit with this identity and MAC
  // text recorded it locked and was never verified: a run that cleared
  // its lock may have ended before it set it again.
  virtual bool lockLeftCleared(const std::string& identity,
                               const std::string& mac) = 0;
  // Why the last call that returned false did, in a few words.
  virtual std::string lastError() const = 0;
};

}  // namespace gw::core
