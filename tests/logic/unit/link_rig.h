// A unit at the reset address that answers the first link's queries, and
// the server box holding that address.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "tests/logic/support/harness.h"
#include "unit/link_click.h"

namespace gw::test {

using Lines = std::vector<std::string>;

inline const std::string kIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.06.30";
inline const std::string kMacBuffer = std::string("0A:1B:2C\0  ", 11);

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    h.lib.queryReplies["DIAG:IDN?"] = {0, kIdn + "\n"};
    h.lib.queryReplies["CAL:LOCK?"] = {0, "0\n"};
    h.lib.queryReplies["CAL:IDN?"] = {0, "Manufacturer default\n"};
    h.view.typeServerName("192.168.0.254");
    h.view.log.clear();
  }

  void click() { gw::unit::LinkClick(h.program); }
  // Finds the unit again after a save and reboot emptied the server box.
  void relink() {
    h.view.typeServerName("192.168.0.254");
    click();
  }
  void reply(const std::string& query, const std::string& text,
             std::int32_t status = 0) {
    h.lib.queryReplies[query] = {status, text};
  }
  // The commands written, without their line feeds.
  Lines commands() const {
    Lines out;
    for (auto w : h.lib.writes()) {
      if (!w.empty() && w.back() == '\n') w.pop_back();
      out.push_back(w);
    }
    return out;
  }
  std::string errorLine() const {
    return h.view.text(gw::core::Control::txtError);
  }
  bool errorShown() const {
    return h.view.isVisible(gw::core::Control::txtError);
  }
  bool prgmFlash() const {
    return h.view.isEnabled(gw::core::Control::cmdLdFlash);
  }
  std::string serverResponse() const {
    return h.view.text(gw::core::Control::txtSvrResp);
  }

  Harness h;
};

}  // namespace gw::test
