#include "link/send_command.h"

#include "app/messages.h"

namespace gw::link {

namespace {
constexpr std::int32_t kFlagEnd = 8;
constexpr std::int32_t kFlagTermChar = 128;
constexpr char kLineFeed = '\n';
}  // namespace

void SendCommand(app::Program& p, const std::int32_t& linkId,
                 const std::string& command) {
  app::ProgramState& s = p.state;
  app::HideError(p);
  const std::string writeText = command + kLineFeed;
  s.Er = p.lib.device_write(linkId, kFlagEnd, writeText);
  if (s.Er != 0) {
    app::ShowError(p, "device Write Error" + app::NumText(s.Er));
    return;
  }
  app::HideError(p);
  s.MsgSentFlg = 1;
  if (command.find('?') == std::string::npos) return;

  s.Instring = s.ReplyBuf;
  std::int32_t length = static_cast<std::int32_t>(s.Instring.size());
  s.Er =
      p.lib.device_read(linkId, kFlagTermChar, s.Instring, length, kLineFeed);
  if (s.Er != 0) {
    app::ShowError(p, "Device Read Error" + app::NumText(s.Er));
    return;
  }
  s.MsgSentFlg = 1;
  const auto last = s.Instring.find_last_not_of(' ');
  s.Instring.erase(last == std::string::npos ? 0 : last + 1);
  const auto lf = s.Instring.find(kLineFeed);
  if (lf != std::string::npos) s.Instring.erase(lf);
}

}  // namespace gw::link
