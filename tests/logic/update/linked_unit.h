// A program as the first link leaves it: the unit's identity, serial
// number, MAC address, user identity and lock captured, the link standing.
#pragma once

#include <string>

#include "tests/logic/support/harness.h"

namespace gw::test {

inline constexpr const char* kOldIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12";
inline constexpr const char* kRestoredIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
inline constexpr const char* kUserIdn = "Bench 7 rack B";
inline constexpr std::int32_t kLink = 7;

// The 11-character buffer that the library's MAC read left.
inline std::string macBuffer(const std::string& mac = "0A:1B:2C") {
  std::string buffer(11, ' ');
  buffer.replace(0, mac.size() + 1, mac + '\0');
  return buffer;
}

inline void linkedUnit(Harness& h, int updateState, bool userIdn = true,
                       int lock = 1) {
  auto& st = h.st;
  st.OldIDN = kOldIdn;
  st.SNstring = "1234567";
  st.macaddr = macBuffer();
  st.userIDN = userIdn ? kUserIdn : "";
  st.userIDNFlg = userIdn ? 1 : 0;
  st.Lockstate = static_cast<std::int16_t>(lock);
  st.budlink = kLink;
  st.UpdateState = static_cast<std::int16_t>(updateState);
  h.view.typeServerName("192.168.0.254");
  h.view.setEnabled(gw::core::Control::cmdLdFlash, updateState == 1);
  h.lib.queryReplies["DIAG:IDN?"] = {0, std::string(kRestoredIdn) + "\n"};
  h.view.log.clear();
}

}  // namespace gw::test
