// Clicks the window's buttons for the console: the handlers run as they
// run behind the window, in the order an operator would click them, and
// the waits that an operator does by eye (for the unit to come back from
// its reboot) are searches repeated up to a deadline.
//
// There is no event loop: Timer2's upkeep tick never fires.  No link is
// left idle meanwhile: each one is in use, or torn down, within a step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console_view.h"
#include "console/events.h"
#include "core/program.h"
#include "core/update_record.h"
#include "record/file_record.h"
#include "shell/shell.h"
#include "unit/link_outcome.h"
#include "update/program_flash.h"

namespace gw::console {

// A generous time for a real unit to save, reboot and answer again.
inline constexpr double kDefaultRebootWait = 120;

struct RunSettings {
  std::string address = std::string(core::release::kResetAddress);
  double rebootWaitSeconds = kDefaultRebootWait;
  // The update record's files, to name the file in a result; none when
  // there are none to read.
  const record::FileRecord* record = nullptr;
};

// Waits between searches for a unit that is not back yet.  Tests move
// their clock instead of waiting.
using Rest = std::function<void(double seconds)>;

// Waits up to `seconds` for the unit at `address` to answer, asked
// directly; true as soon as it does.
using Probe = std::function<bool(const std::string& address, double seconds)>;

// Says which servers answered when the address did not, and the unit's LAN
// Reset button.
std::string answeredElsewhere(const std::vector<std::string>& others,
                              const std::string& address);

class Driver {
 public:
  Driver(core::Program& p, ConsoleView& view, RunSettings settings, Rest rest);

  core::Program& program() { return p_; }
  ConsoleView& view() { return view_; }
  const RunSettings& settings() const { return settings_; }
  const record::FileRecord* record() const { return settings_.record; }

  // The window's Load event.
  void startUp();
  // Find Server once; the server box then holds the address, found or, as
  // an operator types it, not.  Every server found is told, and where the
  // address is not among them, which one answered.
  void findServer();
  // The servers the last search found that are not the address; empty
  // when it found the address, or nothing.
  const std::vector<std::string>& othersFound() const { return others_; }
  // Find Server until the address is among the servers found; false when
  // it is not by the end of the reboot wait.
  bool waitForUnit();
  // Select and Create Link.
  unit::LinkOutcome link();
  // After a reboot: waits for the unit and links, and again while the link
  // itself can't be made yet (the unit answers searches first), up to the
  // reboot wait.  Nothing when the unit was not found in that time.
  std::optional<unit::LinkOutcome> relink();
  // Prgm Flash; nothing when the button is disabled.
  std::optional<update::FlashOutcome> programFlash();
  // Exit: ends the link and the connection, and sets again a lock that the
  // first link cleared when no update followed.
  shell::QuitOutcome end();

  // An interrupt from the operator: `asked` tells whether one came; the
  // waits end at it, and `letEndThrough` lets Exit's calls through again.
  void onInterrupt(std::function<bool()> asked,
                   std::function<void()> letEndThrough) {
    interruptAsked_ = std::move(asked);
    letEndThrough_ = std::move(letEndThrough);
  }
  bool interrupted() const { return interruptAsked_ && interruptAsked_(); }

  // While waiting for the unit, asks its address directly between
  // searches instead of resting: the next search starts as soon as the unit
  // answers rather than a whole rest later.  The search still decides; a
  // unit that does not answer the probe (a stale neighbour entry after its
  // address changed) is searched for as often as before.
  void probeWith(Probe probe) { probe_ = std::move(probe); }

  // Whether the update an erased unit is can be picked in this run.
  bool canPick() const { return canPick_ ? canPick_() : true; }
  void pickableWhen(std::function<bool()> f) { canPick_ = std::move(f); }
  // The record's updates that the last link asked about for an erased
  // unit, as they were offered; empty when it asked nothing.
  const std::vector<core::ChoiceItem>& offered() const {
    return view_.lastChoice();
  }

 private:
  bool waitUntil(double deadline);
  std::string waitStep() const;
  // Find Server, then the address into the server box; true when this
  // search found it.
  bool search();

  core::Program& p_;
  ConsoleView& view_;
  RunSettings settings_;
  Rest rest_;
  Probe probe_;
  std::vector<std::string> others_;
  std::function<bool()> canPick_;
  std::function<bool()> interruptAsked_;
  std::function<void()> letEndThrough_;
};

}  // namespace gw::console
