// The update record: what the first link captured of a unit, kept outside
// the program before anything can erase it on the unit, and how far each
// update went.  The program writes it; a later run reads it back to finish
// an update, to name the unit that answers and to know a lock it cleared.
// Nothing in it is read back into the program state but by those.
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

// The stages of one update, in the order it reaches them.  "flash
// started" is written before the first step that may reach the unit;
// NothingSent follows it where that step was refused on the PC after all.
// FlashAgain follows Programmed where the erased unit that answered after
// the flash was not taken as this update's: the flash may have reached
// another unit, so it is programmed again before the identity goes back.
enum class UpdateStage {
  FlashStarted,
  NothingSent,
  Programmed,
  Restored,
  Saved,
  Verified,
  FlashAgain
};

constexpr std::string_view stageName(UpdateStage s) {
  switch (s) {
    case UpdateStage::FlashStarted:
      return "flash started";
    case UpdateStage::NothingSent:
      return "nothing sent";
    case UpdateStage::Programmed:
      return "programmed";
    case UpdateStage::Restored:
      return "identity restored";
    case UpdateStage::Saved:
      return "saved";
    case UpdateStage::Verified:
      return "verified";
    case UpdateStage::FlashAgain:
      return "flash again";
  }
  return "";
}

// What the program did to the unit's calibration lock.
enum class LockChange {
  // About to clear it: from now on the unit may be unlocked.
  Cleared,
  // Set it again.
  SetAgain,
};

// An update that the record holds whole, whose flash may have reached its
// unit and that was never verified: its identity may still be wanted back.
struct UnfinishedUpdate {
  // Its place in the history, counted from 1 in the order the updates
  // began, over every record file; for the operator's eye only (the id
  // names it for good).
  int number = 0;
  std::string id;
  std::string began;  // when, as the record writes it
  CapturedUnit unit;
  // The flash was programmed in full; else it must be programmed again
  // before the identity is written back.
  bool programmed = false;
  // This run's own unit, listed beside the record's where an erased unit
  // may be either.
  bool thisRun = false;

  bool operator==(const UnfinishedUpdate&) const = default;
};

// What the record holds that a unit may be owed.
struct RecordedUpdates {
  // Those that can be written back, in the order they began.
  std::vector<UnfinishedUpdate> unfinished;
  // Empty when every record file was read whole; else what could not be
  // read (a file, a damaged line), in one sentence: the record may then
  // hold more than `unfinished`.
  std::string trouble;
};

class UpdateRecord {
 public:
  virtual ~UpdateRecord() = default;

  // Starts the record of a new update with what the first link read
  // first; true once it is on disk for good, and `id` then names the
  // update in the calls below.  Each of those is on disk for good when it
  // returns true.
  virtual bool began(const std::string& address, const std::string& identity,
                     const std::string& serial, std::string& id) = 0;
  // The calibration lock as the unit had it.
  virtual bool lock(const std::string& id, std::int16_t lock) = 0;
  virtual bool lockChange(const std::string& id, LockChange change) = 0;
  // The user identity; none: the unit had none.
  virtual bool userIdentity(const std::string& id,
                            const std::optional<std::string>& text) = 0;
  virtual bool mac(const std::string& id, const std::string& mac) = 0;
  virtual bool stage(const std::string& id, UpdateStage stage) = 0;
  // The failure as the operator was told it.
  virtual bool failure(const std::string& id, const std::string& text) = 0;

  virtual RecordedUpdates unfinished() = 0;
  // The id of the newest update of the unit with this serial number and
  // MAC text when it cleared the unit's lock and nothing set it again: the
  // unit's own lock is set, whatever it reads now.  Nothing otherwise.
  // `thisRun`: this run's own update, which is passed over.
  virtual std::optional<std::string> lockLeftClearedBy(
      const std::string& serial, const std::string& mac,
      const std::string& thisRun) = 0;
  // Why the last call that returned false did, in a few words.
  virtual std::string lastError() const = 0;
  // Where the record is kept, as the operator is told it.
  virtual std::string where() const = 0;
};

}  // namespace gw::core
