#include "link/lock_again.h"

#include <cstdint>
#include <string>

#include "core/buffer_text.h"
#include "core/own_unit.h"
#include "core/recording.h"
#include "link/send_command.h"

namespace gw::link {

namespace {

bool send(core::Program& p, const std::string& command) {
  p.state.CmdText = command;
  SendCommand(p, p.state.budlink, p.state.CmdText);
  return p.state.Er == 0;
}

// The lock goes only to the unit that shows the captured identity, its
// serial number and MAC both.
bool showsCaptured(core::Program& p) {
  core::ProgramState& s = p.state;
  if (!send(p, "DIAG:IDN?")) return false;
  const std::string identity = s.Instring;
  std::string mac(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, mac);
  if (s.Er != 0) return false;
  const std::string unitMac = core::TextBeforeNul(mac);
  // A first link that ends before it read the MAC knows the unit by its
  // serial number alone: no flash step has reached it yet.
  core::CapturedUnit captured = core::capturedUnit(s);
  if (captured.mac.empty()) captured.mac = unitMac;
  const core::UnitDecision d = core::whichUnit(
      {identity, unitMac}, core::RunUnit{captured, s.RecordId}, {});
  // No flash step has reached a unit whose lock this program cleared: it
  // answers as the first link found it, to the letter.
  return d.whose == core::Whose::ThisRun &&
         d.match == core::UnitMatch::Captured && identity == s.OldIDN;
}

bool lockIfCaptured(core::Program& p) {
  return showsCaptured(p) && send(p, "CAL:LOCK 1");
}

bool lockOnce(core::Program& p, bool linkReachesCaptured) {
  core::ProgramState& s = p.state;
  if (s.budlink != 0 &&
      (linkReachesCaptured ? send(p, "CAL:LOCK 1") : lockIfCaptured(p)))
    return true;
  // The link may be gone with its connection, or reach another unit.  A
  // new link opens another connection, and the library lets the old one
  // go with its links.
  s.budlink = 0;
  std::int32_t link = 0;
  s.Er = p.lib.create_link(std::string(core::release::kResetAddress), 0, 0, 0,
                           link);
  if (s.Er != 0) return false;
  s.budlink = link;
  s.MsgSentFlg = 1;
  return lockIfCaptured(p);
}

}  // namespace

bool setLockAgain(core::Program& p, bool linkReachesCaptured) {
  core::ProgramState& s = p.state;
  if (!lockOnce(p, linkReachesCaptured)) return false;
  s.LockCleared = false;
  core::recordLockChange(p, core::LockChange::SetAgain);
  // An earlier run's update that cleared it is told as well, so that no
  // later run takes the lock for cleared.
  if (!s.LockClearedBy.empty() && s.LockClearedBy != s.RecordId &&
      !p.record.lockChange(s.LockClearedBy, core::LockChange::SetAgain))
    s.RecordTrouble = p.record.lastError();
  s.LockClearedBy.clear();
  return true;
}

}  // namespace gw::link
