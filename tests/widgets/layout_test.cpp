// Every control against the window's table: place, size, caption,
// tooltip, accessible name and role, tab order; then the window itself.
#include <QAccessible>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "tests/widgets/window_fixture.h"

namespace gw::test {
namespace {

using gw::core::Control;

// Checks the built window against kRows, which holds one row for each control under test.
// ControlTable runs one test per row and compares the live widget with it, turning twips into
// pixels with px(). TabOrder takes from the same rows the controls that Tab should stop at, then
// presses Tab in a shown window and compares the two lists. The tests after it cover what the
// table has no column for: the window itself, fonts, colours, list order, the logo and the timer.
struct Row {
  Control control;
  const char* parent;            // objectName of the container
  int left, top, width, height;  // twips
  const char* text;              // caption or text right after start-up
  const char* tooltip;
  const char* accessibleName;
  QAccessible::Role role;
  int tab;  // -1: no place in the tab order
};

// Left and top count from the parent's corner, not the window's, as Qt's geometry() does. Captions
// keep their odd spaces because they are compared exactly: the frame shows "    Setup" while its
// accessible name is "Setup".
const Row kRows[] = {
    {Control::cmdExit, "frm1", 6840, 5880, 1400, 375, "Exit",
     "Exits the program", "Exit", QAccessible::Button, 0},
    {Control::frmResults, "frm1", 240, 3000, 5415, 1935, "Progress Window", "",
     "Progress Window", QAccessible::Grouping, 1},
    {Control::txtResults, "frmResults", 240, 480, 4935, 1335, "",
     "Displays command and device responses.", "Progress Window",
     QAccessible::EditableText, 2},
    {Control::txtError, "frm1", 240, 360, 8055, 375, "", "", "Error Message",
     QAccessible::EditableText, 3},
    {Control::txtRev, "frm1", 4200, 6000, 2055, 240, "Revised 08-27-2010", "",
     "Revision", QAccessible::EditableText, 4},
    {Control::cmdHelp, "frm1", 6840, 1320, 1380, 375, "Help",
     "Displays help file", "Help", QAccessible::Button, 5},
    {Control::frmCtlrAddr, "frm1", 240, 960, 5895, 915, "VXI-11 Servers", "",
     "VXI-11 Servers", QAccessible::Grouping, 6},
    {Control::cmdLink, "frmCtlrAddr", 4440, 240, 1215, 495,
     "Select and Create Link", "Creates VXI-11 link to selected server",
     "Select and Create Link", QAccessible::Button, 7},
    {Control::combSrvrs, "frmCtlrAddr", 1440, 360, 2895, 315, "",
     "Select a found server or enter a server name before creating server "
     "link",
     "VXI-11 Servers", QAccessible::ComboBox, 8},
    {Control::cmdFindSrvrs, "frmCtlrAddr", 120, 240, 1095, 492, "Find Server",
     "Scans for VXI-11 Services (Interfaces aka Controllers)", "Find Server",
     QAccessible::Button, 9},
    {Control::frm5258, "frm1", 240, 2040, 5415, 855, "Server Response",
     "Displays ", "Server Response", QAccessible::Grouping, 10},
    {Control::txtSvrResp, "frm5258", 240, 240, 4935, 525, "", "",
     "Server Response", QAccessible::EditableText, 11},
    {Control::frmSetup, "frm1", 5880, 3000, 1215, 1935, "    Setup", "",
     "Setup", QAccessible::Grouping, 12},
    {Control::cmdReboot, "frmSetup", 240, 1200, 735, 495, "Save +  Reboot",
     "Commits program to flash", "Save + Reboot", QAccessible::Button, 13},
    {Control::cmdLdFlash, "frmSetup", 240, 480, 735, 495, "Prgm  Flash",
     "Loads file into User Flash area", "Program Flash", QAccessible::Button,
     14},
    {Control::txtModel, "frm1", 1440, 0, 4935, 375,
     "Firmware Update for Kelvra Model  5246", "", "Model",
     QAccessible::EditableText, 15},
    {Control::lblLinkErr, "frm1", 6240, 840, 2055, 375, "Warning -Link Lost",
     "", "Warning -Link Lost", QAccessible::StaticText, 16},
    {Control::ImageKelvra, "frm1", 5880, 4920, 2340, 765, "", "", "Kelvra logo",
     QAccessible::Graphic, -1},
};

// Rounds to the nearest pixel at 15 twips each: 492 twips give 499 / 15 = 33, where plain division
// would give 32. Whole multiples stay exact, so 5415 gives 361.
int px(int twips) { return (twips + 7) / 15; }

class ControlTable : public WindowTest,
                     public ::testing::WithParamInterface<Row> {};

// The tab column is not compared here; TabOrder checks it by moving the focus.
TEST_P(ControlTable, MatchesTheWindowTable) {
  const Row& row = GetParam();
  QWidget* c = w(row.control);
  ASSERT_NE(c, nullptr);
  const std::string_view name = gw::core::controlName(row.control);
  EXPECT_EQ(c->objectName().toStdString(), name);
  ASSERT_NE(c->parentWidget(), nullptr);
  EXPECT_EQ(c->parentWidget()->objectName().toStdString(), row.parent);
  EXPECT_EQ(c->geometry(),
            QRect(px(row.left), px(row.top), px(row.width), px(row.height)));
  EXPECT_EQ(window.text(row.control), row.text);
  EXPECT_EQ(c->toolTip().toStdString(), row.tooltip);

  // Name and role are asked of the accessibility interface, as a screen reader would. Qt owns the
  // interface, so it is not deleted here.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), row.accessibleName);
  EXPECT_EQ(a->role(), row.role);
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                           // The control's name becomes part of the test's name, so it must be
                           // unique and made of letters, digits and underscores. The string is
                           // built explicitly because a string_view does not convert to one by
                           // itself.
                           return std::string(
                               gw::core::controlName(info.param.control));
                         });

class TabOrder : public WindowTest {
 protected:
  // The controls that take the focus from Tab, in table order.
  std::vector<QWidget*> expectedStops() const {
    std::vector<Row> rows;
    // Drops the logo, whose tab is -1, and leaves 17 rows.
    for (const Row& r : kRows)
      if (r.tab >= 0) rows.push_back(r);
    // Sorting by tab keeps the result right even if rows are moved within the table.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.tab < b.tab; });
    std::vector<QWidget*> stops;
    for (const Row& r : rows) {
      // isHidden() is read rather than isVisible(), which is false for child widgets until the
      // window is shown. The live state decides, so a test must enable and show its controls
      // before it asks for the stops.
      QWidget* c = w(r.control);
      if (c->isEnabled() && !c->isHidden() && (c->focusPolicy() & Qt::TabFocus))
        stops.push_back(c);
    }
    return stops;
  }

  // Notes the control in focus and then presses Tab, count times over, so the first entry is where
  // the focus stood at the call. The window must be active, or no widget has the focus to receive
  // the key. A text box that took Tab as input would keep the focus and turn up twice in a row.
  std::vector<QWidget*> tabRound(std::size_t count) {
    std::vector<QWidget*> seen;
    for (std::size_t i = 0; i < count; ++i) {
      seen.push_back(focusedControl());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return seen;
  }
};

TEST_F(TabOrder, FromExitThroughTheEnabledControlsAfterStartUp) {
  showActive();
  const std::vector<QWidget*> stops = expectedStops();
  // The expected list is drawn from the live widgets, so the fixed count catches a control that
  // has dropped out of both lists.
  ASSERT_EQ(stops.size(), 8u);  // Exit, boxes, Help, server box, Find
  std::vector<QWidget*> round = stops;
  round.push_back(stops.front());  // and round again to Exit
  EXPECT_EQ(tabRound(round.size()), round);
}

TEST_F(TabOrder, EveryControlInTableOrderWhenAllAreEnabled) {
  // The three buttons only need enabling; txtError starts hidden as well and needs the second call
  // below.
  for (Control c : {Control::cmdLink, Control::cmdLdFlash, Control::cmdReboot,
                    Control::txtError})
    window.setEnabled(c, true);
  window.setVisible(Control::txtError, true);
  showActive();
  const std::vector<QWidget*> stops = expectedStops();
  // These are the 17 places less the four frames and the link-lost label, which Tab passes over.
  ASSERT_EQ(stops.size(), 12u);
  EXPECT_EQ(tabRound(stops.size()), stops);
}

TEST_F(WindowTest, WindowHasItsCaptionFixedSizeAndIcon) {
  EXPECT_EQ(window.objectName(), "frm1");
  EXPECT_EQ(window.windowTitle(), "5217  Update Program");
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(window.minimumSize(), QSize(570, 434));
  EXPECT_EQ(window.maximumSize(), QSize(570, 434));
  const QList<QSize> sizes = window.windowIcon().availableSizes();
  for (int s : {16, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

TEST_F(WindowTest, ModelLineIsBoldSansSerifOnMenuColourWithoutBorder) {
  auto* model = static_cast<QLineEdit*>(w(Control::txtModel));
  EXPECT_TRUE(model->font().bold());
  // At 96 dots per inch, 9.75 points are 13 pixels.
  EXPECT_DOUBLE_EQ(model->font().pointSizeF(), 9.75);
  // QFontInfo describes the font actually found, which can differ from the one asked for.
  EXPECT_FALSE(QFontInfo(model->font()).fixedPitch());
  EXPECT_FALSE(model->hasFrame());
  EXPECT_EQ(model->palette().color(QPalette::Base),
            QApplication::palette("QMenu").color(QPalette::Window));

  auto* rev = static_cast<QLineEdit*>(w(Control::txtRev));
  EXPECT_FALSE(rev->hasFrame());
  EXPECT_EQ(rev->palette().color(QPalette::Base),
            window.palette().color(QPalette::Inactive, QPalette::Midlight));
}

TEST_F(WindowTest, LinkLostLabelIsPureRed) {
  auto* label = static_cast<QLabel*>(w(Control::lblLinkErr));
  // Without this a plain label leaves its background unpainted, and the red would be set but not
  // seen.
  EXPECT_TRUE(label->autoFillBackground());
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(WindowTest, MultiLineBoxesWrapWordsWithoutScrollBars) {
  for (Control c : {Control::txtResults, Control::txtSvrResp}) {
    auto* box = static_cast<QPlainTextEdit*>(w(c));
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(box->isReadOnly());
  }
}

TEST_F(WindowTest, ServerBoxIsEditableAndUnsorted) {
  auto* combo = static_cast<QComboBox*>(w(Control::combSrvrs));
  EXPECT_TRUE(combo->isEditable());
  // The addresses go in by falling text order, so an ascending sort would turn the list round.
  window.addServerItem(0, "192.168.0.254");
  window.addServerItem(1, "10.0.0.2");
  window.addServerItem(2, "1.1.1.1");
  EXPECT_EQ(window.serverItem(0), "192.168.0.254");
  EXPECT_EQ(window.serverItem(1), "10.0.0.2");
  EXPECT_EQ(window.serverItem(2), "1.1.1.1");
}

TEST_F(WindowTest, LogoIsOurOwnPictureStretchedOverItsArea) {
  auto* logo = static_cast<QLabel*>(w(Control::ImageKelvra));
  // The control is 2340 by 765 twips, or 156 by 51 pixels, so the whole picture fits only when it
  // is scaled down.
  EXPECT_TRUE(logo->hasScaledContents());
  const QPixmap picture = logo->pixmap();
  EXPECT_EQ(picture.size(), QSize(847, 275));
}

TEST_F(WindowTest, Timer2RunsEvery64SecondsFromCreation) {
  auto* timer = window.findChild<QTimer*>("Timer2");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 64000);
  // The window has not been shown at this point, so the timer was started during construction.
  EXPECT_TRUE(timer->isActive());
  EXPECT_FALSE(timer->isSingleShot());
}

}  // namespace
}  // namespace gw::test
