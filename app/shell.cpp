/*
 * Handles the window's life outside the update itself: its first state, help, and closing. StartUp
 * must run first, as it fills the program state and leaves linking disabled until ServerBoxChange
 * enables it.
 */
#include "app/shell.h"

#include "app/messages.h"

namespace gw::app {

void StartUp(Program& p) {
  ProgramState& s = p.state;
  for (std::size_t i = 0; i < release::kWebFiles.size(); ++i)
    s.WebFiles[i] = std::string(release::kWebFiles[i]);
  s.WebFileCount = static_cast<std::int16_t>(release::kWebFiles.size());
  s.OldIDN.clear();
  s.SNstring.clear();
  p.view.setEnabled(Control::cmdLink, false);
  p.view.setEnabled(Control::cmdLdFlash, false);
  p.view.setEnabled(Control::cmdReboot, false);
  p.view.setEnabled(Control::cmdExit, true);
  p.view.setVisible(Control::lblLinkErr, false);
  // Filled to its full length with blanks, not left empty: a text's size is the room that
  // Vxi11Library::device_read allows a reply.
  s.ReplyBuf = std::string(kReplyLen, ' ');
  s.NL = "\r\n";
  p.view.setText(Control::txtModel, std::string(release::kModelLinePrefix) +
                                        NumText(release::kModel));
  p.view.setText(Control::txtRev, std::string(release::kUtilityRevision));
  p.view.setText(Control::txtError, "");
  p.view.setText(Control::txtResults, "");
  s.UpdateState = 0;
  p.view.setEnabled(Control::txtResults, true);
  p.view.setEnabled(Control::txtError, false);
}

void ExitClick(Program& p) {
  // Zero means no link. The link is ended before the connection that carries it, and cleared so
  // that a second call cannot destroy it twice.
  if (p.state.budlink != 0) {
    p.lib.destroy_link(p.state.budlink);
    p.state.budlink = 0;
  }
  p.lib.disconnectEth488();
  p.view.quit();
}

void HelpClick(Program& p) {
  p.view.openHelp(std::string(release::kHelpFile), HelpTopic::Default);
}

void DoubleClick(Program& p) {
  p.view.openHelp(p.dblClickHelpPath, HelpTopic::Contents);
}

bool CloseRequested(Program&) { return true; }

void ServerBoxChange(Program& p) { p.view.setEnabled(Control::cmdLink, true); }

}  // namespace gw::app
