// The program's side of the update record: what it writes when, and how a
// write that fails is told without stopping the update.
#pragma once

#include <cstddef>
#include <string>

#include "core/program.h"
#include "core/update_record.h"

namespace gw::core {

// What the first link captured, as the record keeps it.
CapturedUnit capturedUnit(const ProgramState& s);

// Starts this update's record with the identity and serial number, unless
// it has one.
void recordBegan(Program& p);
// Each captured value once, once the record began.
void recordLock(Program& p);
void recordUserIdentity(Program& p);
void recordMac(Program& p);
// Begins the record if it has not begun, and writes every captured value
// it does not hold yet.
void recordCapture(Program& p);
// The record holds every captured value of this update.
bool recordHoldsUnit(const ProgramState& s);
void recordLockChange(Program& p, LockChange change);
// Nothing is written for an update whose record could not be started.
void recordStage(Program& p, UpdateStage stage);
// The error line's text: what the operator was told of the failure.
void recordFailure(Program& p);

// How many characters of a line the progress window shows on one line.
inline constexpr std::size_t kProgressLineWidth = 58;

// The line that says the record could not be written, cut to one line of
// the progress window.
std::string recordTroubleLine(const std::string& why);

// Held by a handler that writes the record: when the handler ends, a write
// that failed is said below the progress window's last line.  Said at the
// end because the handler's own texts replace the progress window's text
// as it goes.
class RecordTroubleNote {
 public:
  explicit RecordTroubleNote(Program& p) : p_(p) {}
  ~RecordTroubleNote();
  RecordTroubleNote(const RecordTroubleNote&) = delete;
  RecordTroubleNote& operator=(const RecordTroubleNote&) = delete;

 private:
  Program& p_;
};

}  // namespace gw::core
