/*
 * Sends a command as one line and, when it holds a "?", reads the reply; Er keeps the last status
 * and Instring the reply.
 */
#include "link/send_command.h"

#include "core/messages.h"

namespace gw::link {

namespace {
constexpr char kLineFeed = '\n';
}  // namespace

void SendCommand(core::Program& p, const std::int32_t& linkId,
                 const std::string& command) {
  core::ProgramState& s = p.state;
  core::HideError(p);
  const std::string writeText = command + kLineFeed;
  s.Er = p.lib.device_write(linkId, core::flag::kEnd, writeText);
  if (s.Er != 0) {
    core::ShowError(p, "device Write Error" + core::NumText(s.Er));
    return;
  }
  core::HideError(p);
  s.MsgSentFlg = 1;
  if (command.find('?') == std::string::npos) return;

  // ReplyBuf sets the size of Instring, and that size is the length handed to the read.
  s.Instring = s.ReplyBuf;
  std::int32_t length = static_cast<std::int32_t>(s.Instring.size());
  s.Er = p.lib.device_read(linkId, core::flag::kTermChar, s.Instring, length,
                           kLineFeed);
  if (s.Er != 0) {
    core::ShowError(p, "Device Read Error" + core::NumText(s.Er));
    return;
  }
  s.MsgSentFlg = 1;
  // Trailing blanks go first, then all from the first line feed: "AB \n  " ends as "AB ", its
  // inner blank kept.
  const auto last = s.Instring.find_last_not_of(' ');
  s.Instring.erase(last == std::string::npos ? 0 : last + 1);
  const auto lf = s.Instring.find(kLineFeed);
  if (lf != std::string::npos) s.Instring.erase(lf);
}

}  // namespace gw::link
