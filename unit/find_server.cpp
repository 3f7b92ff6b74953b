#include "unit/find_server.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/buffer_text.h"
#include "core/messages.h"

namespace gw::unit {

namespace {

using core::Control;

// The library answers in 32 bits and the count is held in 16: a result
// that does not fit would become some other count or status, so it counts
// as a failed search instead.
bool fits16(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

void reportFailedSearch(core::Program& p) {
  p.state.Er = -1;
  core::ShowError(p,
                  "Find Server Error" + core::NumText(p.state.Er) + " - Retry");
}

void reportFound(core::Program& p, std::int16_t count) {
  if (count == 1) {
    core::SetProgress(p,
                      "FindServers: " + core::NumText(count) + " server found");
    p.view.setText(Control::combSrvrs, p.view.serverItem(0));
  } else {
    core::SetProgress(
        p, "FindServers: " + core::NumText(count) + " servers found");
  }
  core::AppendLine(p, "Select a server and press Create Link");
}

// Asks for the names of servers 1 to count - 1 after the count request
// left name 0 in the buffer.  False when a fetch answers outside 16 bits;
// the names gathered so far are then not to be used.
bool fetchNames(core::Program& p, std::int16_t count,
                std::vector<std::string>& names) {
  core::ProgramState& s = p.state;
  for (std::int32_t i = 1; i <= count; ++i) {
    names.push_back(core::TextBeforeNul(s.SrvrName));
    if (i == count) break;
    // The buffer goes back as the library left it.
    const std::int32_t result = p.lib.findVXIserver(i, s.SrvrName);
    if (!fits16(result)) return false;
    s.Er = static_cast<std::int16_t>(result);
    if (s.Er == -1)
      core::ShowError(
          p, "Find Server Fetch Error" + core::NumText(s.Er) + " - Call Dervo");
  }
  return true;
}

}  // namespace

FindOutcome FindServerClick(core::Program& p) {
  FindOutcome outcome;
  core::ProgramState& s = p.state;
  // The search blocks the window: these repaints are what shows meanwhile.
  core::HideError(p);
  p.view.repaintNow(Control::txtError);
  p.view.setText(Control::txtSvrResp, "");
  p.view.repaintNow(Control::txtSvrResp);
  core::SetProgress(p, "FindServers: Wait while looking for VXI-11 Interfaces");
  p.view.repaintNow(Control::txtResults);

  s.SrvrName = s.ReplyBuf;
  const std::int32_t result = p.lib.findVXIserver(0, s.SrvrName);
  if (result < -1 || !fits16(result)) {
    reportFailedSearch(p);
  } else {
    const auto count = static_cast<std::int16_t>(result);
    if (count == -1) {
      reportFailedSearch(p);
    } else if (count == 0) {
      core::ShowError(p, kNoServersFound);
      outcome.kind = FindOutcome::Kind::NoneFound;
    } else {
      std::vector<std::string> names;
      if (!fetchNames(p, count, names)) {
        reportFailedSearch(p);
      } else {
        // The list is replaced only once every name is in hand, so a
        // search that fails half-way leaves the previous list.
        p.view.clearServerList();
        for (std::size_t i = 0; i < names.size(); ++i)
          p.view.addServerItem(static_cast<int>(i), names[i]);
        reportFound(p, count);
        outcome.kind = FindOutcome::Kind::Found;
        outcome.servers = std::move(names);
      }
    }
  }
  p.view.setEnabled(Control::cmdLink, true);
  return outcome;
}

}  // namespace gw::unit
