// The window's controls, named as the window names them.
#pragma once

#include <array>
#include <string_view>

namespace gw::core {

// Gives each window control an enum value and, at the same position in a table, its name as text:
// cmdLink is 7 and finds "cmdLink" at index 7.
enum class Control {
  cmdExit,
  frmResults,
  txtResults,
  txtError,
  txtRev,
  cmdHelp,
  frmCtlrAddr,
  cmdLink,
  combSrvrs,
  cmdFindSrvrs,
  frm5258,
  txtSvrResp,
  frmSetup,
  cmdReboot,
  cmdLdFlash,
  txtModel,
  lblLinkErr,
  ImageKelvra,
};

// A control added to the enum needs its name at the same place here, and the size raised.
inline constexpr std::array<std::string_view, 18> kControlNames = {
    "cmdExit",  "frmResults",  "txtResults", "txtError",  "txtRev",
    "cmdHelp",  "frmCtlrAddr", "cmdLink",    "combSrvrs", "cmdFindSrvrs",
    "frm5258",  "txtSvrResp",  "frmSetup",   "cmdReboot", "cmdLdFlash",
    "txtModel", "lblLinkErr",  "ImageKelvra"};

constexpr std::string_view controlName(Control c) {
  return kControlNames[static_cast<std::size_t>(c)];
}

}  // namespace gw::core
