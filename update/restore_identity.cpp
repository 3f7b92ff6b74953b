#include "update/restore_identity.h"

#include <cstdio>

#include "core/messages.h"
#include "link/send_command.h"
#include "link/upkeep.h"

namespace gw::update {

namespace {

// Sends commands over budlink and remembers the first that failed, since
// each later exchange hides the error line again.
class Restorer {
 public:
  explicit Restorer(core::Program& p) : p_(p) {}

  bool send(const std::string& command) {
    p_.state.CmdText = command;
    link::SendCommand(p_, p_.state.budlink, p_.state.CmdText);
    if (p_.state.Er == 0) return true;
    if (firstFailure_.empty())
      firstFailure_ = p_.view.text(core::Control::txtError) + " (" +
                      command.substr(0, command.find(' ')) + ")";
    return false;
  }

  // Puts the first failure back on the error line.
  bool finish() {
    if (firstFailure_.empty()) return true;
    core::ShowError(p_, firstFailure_);
    return false;
  }

 private:
  core::Program& p_;
  std::string firstFailure_;
};

}  // namespace

std::string CalibrationDate(const core::Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year % 10000,
                d.month % 100, d.day % 100);
  return buf;
}

std::optional<std::string> RevisionText(std::string_view oldIdn) {
  const auto dot = oldIdn.find('.', 2);
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(oldIdn.substr(dot - 2, 3)) +
         std::string(core::release::kMinorRevision);
}

bool RestoreIdentity(core::Program& p) {
  using core::Control;
  core::ProgramState& s = p.state;
  Restorer r(p);

  core::SetProgress(p, "Updating Revision level");
  p.view.repaintNow(Control::txtResults);
  link::Pause(p, 1);

  // An earlier run may have set the lock again before a later step failed,
  // and a locked unit refuses every field written here.
  if (s.RestoreTried) r.send("CAL:LOCK 0");
  s.RestoreTried = true;

  // Without a revision the rest is still written back, so the serial
  // number, MAC, user identity and calibration data are not lost.
  if (const auto revision = RevisionText(s.OldIDN)) {
    r.send("DIAG:REV " + *revision);
  } else {
    core::AppendLine(p, std::string(kNoRevisionNote));
    p.view.repaintNow(Control::txtResults);
  }
  r.send("DIAG:SN " + s.SNstring);

  std::string mac = s.macaddr;
  s.Er = p.lib.mac_address(core::mac_mode::kWrite, mac);
  s.macaddr = mac;
  if (s.Er != 0) {
    core::ShowError(p, "Device MAC address write Error" + core::NumText(s.Er));
    return false;
  }

  r.send("*SAV 0");
  if (r.send("DIAG:IDN?")) {
    s.NewIDN = s.Instring;
    core::AppendLine(p, "The IDN message has been updated");
    p.view.repaintNow(Control::txtResults);
    if (s.userIDNFlg == 1) {
      r.send("CAL:IDN " + s.userIDN);
      p.view.setText(Control::txtSvrResp, s.userIDN);
    } else {
      p.view.setText(Control::txtSvrResp, s.NewIDN);
    }
    r.send("CAL:DATE " + CalibrationDate(p.clock.today()));
    link::Pause(p, 0.3);
    if (s.Lockstate == 1) {
      r.send("CAL:LOCK 1");
      r.send("*SAV 0");
      link::Pause(p, 0.3);
    }
  }
  s.MsgSentFlg = 1;
  return r.finish();
}

}  // namespace gw::update
