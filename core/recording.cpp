/*
 * Copies the values captured in ProgramState into the update record and lets the update go on when
 * a write fails. RecordId gates the writers: until recordBegan obtains an id the others write
 * nothing, so recordCapture calls it first. A captured value whose write fails keeps its
 * RecordHolds flag false, and a later call tries it again. The reason waits in RecordTrouble until
 * a RecordTroubleNote is destroyed, which shows and clears it.
 */
#include "core/recording.h"

#include "core/buffer_text.h"
#include "core/messages.h"

namespace gw::core {

CapturedUnit capturedUnit(const ProgramState& s) {
  CapturedUnit unit;
  unit.address = s.SrvrName;
  unit.identity = s.OldIDN;
  unit.serial = s.SNstring;
  unit.mac = TextBeforeNul(s.macaddr);
  if (s.userIDNFlg != 0) unit.userIdentity = s.userIDN;
  unit.lock = s.Lockstate;
  return unit;
}

namespace {

// Holds one reason only: a second failure before the note is shown replaces the first.
void trouble(Program& p) { p.state.RecordTrouble = p.record.lastError(); }

}  // namespace

void recordBegan(Program& p) {
  ProgramState& s = p.state;
  if (!s.RecordId.empty()) return;
  std::string id;
  if (p.record.began(s.SrvrName, s.OldIDN, s.SNstring, id)) {
    s.RecordId = id;
    // A flag still true from an earlier update would make recordOnce skip that value in the new
    // record.
    s.RecordHolds = {};
  } else {
    trouble(p);
  }
}

namespace {

// Writes one captured value unless the record holds it or has not begun.
template <class Write>
void recordOnce(Program& p, bool& holds, Write write) {
  const std::string& id = p.state.RecordId;
  if (id.empty() || holds) return;
  if (write(id))
    holds = true;
  else
    trouble(p);
}

}  // namespace

void recordLock(Program& p) {
  ProgramState& s = p.state;
  recordOnce(p, s.RecordHolds.lock, [&](const std::string& id) {
    return p.record.lock(id, s.Lockstate);
  });
}

void recordUserIdentity(Program& p) {
  ProgramState& s = p.state;
  recordOnce(p, s.RecordHolds.userIdentity, [&](const std::string& id) {
    // A unit without a user identity is written too, as nullopt, so recordHoldsUnit can become
    // true for it.
    return p.record.userIdentity(id, capturedUnit(s).userIdentity);
  });
}

void recordMac(Program& p) {
  ProgramState& s = p.state;
  recordOnce(p, s.RecordHolds.mac, [&](const std::string& id) {
    return p.record.mac(id, TextBeforeNul(s.macaddr));
  });
}

void recordCapture(Program& p) {
  recordBegan(p);
  recordLock(p);
  recordUserIdentity(p);
  recordMac(p);
}

bool recordHoldsUnit(const ProgramState& s) {
  return !s.RecordId.empty() && s.RecordHolds.lock &&
         s.RecordHolds.userIdentity && s.RecordHolds.mac;
}

void recordLockChange(Program& p, LockChange change) {
  const std::string& id = p.state.RecordId;
  if (!id.empty() && !p.record.lockChange(id, change)) trouble(p);
}

void recordStage(Program& p, UpdateStage stage) {
  const std::string& id = p.state.RecordId;
  if (!id.empty() && !p.record.stage(id, stage)) trouble(p);
}

void recordFailure(Program& p) {
  const std::string& id = p.state.RecordId;
  if (!id.empty() && !p.record.failure(id, p.view.text(Control::txtError)))
    trouble(p);
}

std::string recordTroubleLine(const std::string& why) {
  std::string line = "Update record not written: " + why;
  // Cut at a character's start, so a reason in UTF-8 stays readable.
  if (line.size() > kProgressLineWidth) {
    // With a width of 58, bytes 0 to 54 stay and three dots fill the line. If byte 55 continues a
    // character begun at 54, the cut moves back to 54 and drops that character whole.
    std::size_t at = kProgressLineWidth - 3;
    while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
      --at;
    line = line.substr(0, at) + "...";
  }
  return line;
}

RecordTroubleNote::~RecordTroubleNote() {
  std::string& why = p_.state.RecordTrouble;
  if (why.empty()) return;
  AppendLine(p_, recordTroubleLine(why));
  p_.view.repaintNow(Control::txtResults);
  why.clear();
}

}  // namespace gw::core
