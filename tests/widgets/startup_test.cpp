// The window as the operator first sees it.
#include <QLineEdit>

#include "tests/widgets/window_fixture.h"

namespace gw::test {
namespace {

using gw::core::Control;

// Checks the state that construction alone leaves behind: which controls are enabled, visible or
// in focus, what the fixed lines say and what the program's state holds. Nothing is clicked, and
// the window is shown only where visibility or focus on the screen is at stake.
TEST_F(WindowTest, OnlyFindHelpAndExitCanBeClickedAfterStartUp) {
  EXPECT_TRUE(w(Control::cmdFindSrvrs)->isEnabled());
  EXPECT_TRUE(w(Control::cmdHelp)->isEnabled());
  EXPECT_TRUE(w(Control::cmdExit)->isEnabled());
  EXPECT_FALSE(w(Control::cmdLink)->isEnabled());
  EXPECT_FALSE(w(Control::cmdLdFlash)->isEnabled());
  EXPECT_FALSE(w(Control::cmdReboot)->isEnabled());
  EXPECT_TRUE(w(Control::txtResults)->isEnabled());
  EXPECT_FALSE(w(Control::txtError)->isEnabled());
}

TEST_F(WindowTest, ErrorLineAndLinkLostAreHiddenOnScreen) {
  // Child widgets of an unshown window are never visible, so without this the hidden checks would
  // pass for the wrong reason. The two visible controls at the end confirm that the window is up.
  showActive();
  EXPECT_FALSE(w(Control::txtError)->isVisible());
  EXPECT_FALSE(w(Control::lblLinkErr)->isVisible());
  EXPECT_FALSE(window.isVisible(Control::txtError));
  EXPECT_FALSE(window.isVisible(Control::lblLinkErr));
  EXPECT_TRUE(w(Control::txtResults)->isVisible());
  EXPECT_TRUE(w(Control::ImageKelvra)->isVisible());
}

TEST_F(WindowTest, ExitHoldsTheFocusWhenTheWindowOpens) {
  // Before the window is active it only remembers its focus widget; QApplication has one once the
  // window is active.
  EXPECT_EQ(window.focusWidget(), w(Control::cmdExit));
  showActive();
  EXPECT_EQ(QApplication::focusWidget(), w(Control::cmdExit));
}

TEST_F(WindowTest, ModelLineShowsTwoBlanksBeforeTheModelNumber) {
  const QString shown = static_cast<QLineEdit*>(w(Control::txtModel))->text();
  EXPECT_EQ(shown, "Firmware Update for Kelvra Model  5246");
  EXPECT_EQ(static_cast<QLineEdit*>(w(Control::txtRev))->text(),
            "Revised 08-27-2010");
}

TEST_F(WindowTest, StartUpRanBeforeTheWindowWasShown) {
  EXPECT_FALSE(window.isVisible());
  const auto& st = window.program().state;
  EXPECT_EQ(st.ReplyBuf, std::string(100, ' '));
  EXPECT_EQ(st.NL, "\r\n");
  EXPECT_EQ(st.WebFileCount, 7);
  EXPECT_EQ(st.UpdateState, 0);
  EXPECT_EQ(window.program().dblClickHelpPath, kDblClickPath);
  // Start-up must not call the library before the operator does something.
  EXPECT_TRUE(lib.calls.empty());
}

}  // namespace
}  // namespace gw::test
