// What the handlers see of the window, and how the window hands its events
// to them.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>

#include "tests/widgets/window_fixture.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::HelpTopic;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;

// Reads the widget itself, because window.text gives back what the handlers wrote and not what the
// operator sees. Whatever is neither a plain text box nor a combo box is taken to be a line edit,
// so pass no other kind.
std::string shown(QWidget* box) {
  if (auto* p = qobject_cast<QPlainTextEdit*>(box))
    return p->toPlainText().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(box))
    return c->currentText().toStdString();
  return static_cast<QLineEdit*>(box)->text().toStdString();
}

// --- the server box ---------------------------------------------------

TEST_F(WindowTest, SettingTheServerBoxFromCodeEnablesLink) {
  window.setText(Control::combSrvrs, "192.168.0.254");
  EXPECT_TRUE(w(Control::cmdLink)->isEnabled());
  EXPECT_EQ(window.text(Control::combSrvrs), "192.168.0.254");

  // Link is disabled again first, so that only the change that follows can be what enables it.
  window.setEnabled(Control::cmdLink, false);
  window.setText(Control::combSrvrs, "");
  EXPECT_TRUE(w(Control::cmdLink)->isEnabled())
      << "emptying a box that held a name is a change of its text";
}

// The operator's keys must have the same effect as a change from code. Typing x and deleting it
// leaves the box empty, and this too counts as a change.
TEST_F(WindowTest, TypingIntoTheServerBoxEnablesLink) {
  showActive();
  auto* combo = static_cast<QComboBox*>(w(Control::combSrvrs));
  QTest::keyClicks(combo->lineEdit(), "x");
  EXPECT_TRUE(w(Control::cmdLink)->isEnabled());
  window.setEnabled(Control::cmdLink, false);
  QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
  EXPECT_TRUE(w(Control::cmdLink)->isEnabled());
  EXPECT_EQ(window.text(Control::combSrvrs), "");
}

// An editable QComboBox empties its text when cleared and takes over the first item added to an
// empty list. The window has to hide both, or a search would wipe what the operator typed and
// enable Link.
TEST_F(WindowTest, FillingTheServerListLeavesItsTextAndLinkAlone) {
  window.setText(Control::combSrvrs, "typed");
  window.setEnabled(Control::cmdLink, false);
  window.clearServerList();
  window.addServerItem(0, "192.168.0.254");
  window.addServerItem(1, "192.168.0.253");
  EXPECT_EQ(window.text(Control::combSrvrs), "typed");
  EXPECT_FALSE(w(Control::cmdLink)->isEnabled());
  EXPECT_EQ(window.serverCount(), 2);
  EXPECT_EQ(window.serverItem(1), "192.168.0.253");
  // With two items, index 2 is just past the end and gives an empty text.
  EXPECT_EQ(window.serverItem(2), "");

  window.clearServerList();
  EXPECT_EQ(window.serverCount(), 0);
  EXPECT_EQ(window.text(Control::combSrvrs), "typed");
}

// --- texts --------------------------------------------------------------

TEST_F(WindowTest, NulCharactersAreNotShown) {
  // The length is given because a string made from the bare literal would end at the first NUL.
  // The text has 6 + 2 + 5 = 13 characters, and the 14th is the literal's own closing NUL, so NULs
  // both inside and at the end are covered.
  const std::string reply = std::string("Kelvra\0\0 5246", 14);
  for (Control c : {Control::txtResults, Control::txtSvrResp, Control::txtError,
                    Control::combSrvrs}) {
    window.setText(c, reply);
    EXPECT_EQ(shown(w(c)), "Kelvra 5246") << gw::core::controlName(c);
  }
  // The handlers read back what they wrote, as the fake view gives it.
  EXPECT_EQ(window.text(Control::txtResults), reply);
}

TEST_F(WindowTest, LineBreaksShowAsLinesAndReadBackAsCrLf) {
  window.setText(Control::txtResults, "\r\nfirst\r\nsecond");
  auto* box = static_cast<QPlainTextEdit*>(w(Control::txtResults));
  // The blocks are the empty line before the first break, "first" and "second". If CR and LF each
  // broke the line there would be five.
  EXPECT_EQ(box->blockCount(), 3);
  EXPECT_EQ(window.text(Control::txtResults), "\r\nfirst\r\nsecond");
}

// Once the operator has edited the box, its own text is what counts: the NUL, which was not shown,
// is gone, and the new line reads back as CR LF.
TEST_F(WindowTest, OperatorEditsStayInTheProgressText) {
  showActive();
  window.setText(Control::txtResults, std::string("one\0", 4));
  auto* box = static_cast<QPlainTextEdit*>(w(Control::txtResults));
  box->setFocus();
  // Typing goes in at the cursor, so it has to stand behind the text from code.
  box->moveCursor(QTextCursor::End);
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClicks(box, "two");
  EXPECT_EQ(window.text(Control::txtResults), "one\r\ntwo");
}

// No event loop runs between repaintNow and the check, so a repaint that was merely scheduled
// would not be counted.
TEST_F(WindowTest, RepaintNowDrawsTheBoxBeforeTheHandlerReturns) {
  showActive();
  auto* box = static_cast<QPlainTextEdit*>(w(Control::txtResults));
  PaintCounter counter;
  // A text edit draws on its viewport, so that is where the paint events arrive. The filter goes
  // in after the window is shown, to leave out the paints of showing it.
  box->viewport()->installEventFilter(&counter);
  window.setText(Control::txtResults, "FindServers: Wait");
  window.repaintNow(Control::txtResults);
  EXPECT_GE(counter.paints, 1);
  box->viewport()->removeEventFilter(&counter);
}

// --- message boxes ------------------------------------------------------

TEST_F(WindowTest, MessageBoxHookAnswersInsteadOfTheModalBox) {
  std::vector<std::string> asked;
  window.setMessageBoxHook(
      [&](const std::string& prompt, const std::string& title, MsgButtons b) {
        asked.push_back(title + "|" + prompt);
        return b == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
      });
  EXPECT_EQ(window.messageBox("Load web pages?", "Flash", MsgButtons::YesNo),
            MsgAnswer::No);
  EXPECT_EQ(window.messageBox("Go on?", "Flash", MsgButtons::OkCancel),
            MsgAnswer::Cancel);
  EXPECT_EQ(asked, (std::vector<std::string>{"Flash|Load web pages?",
                                             "Flash|Go on?"}));
}

struct BoxCase {
  const char* name;
  MsgButtons buttons;
  Qt::Key key;
  MsgAnswer answer;
  const char* defaultButton;
};

class RealMessageBox : public WindowTest,
                       public ::testing::WithParamInterface<BoxCase> {};

// Opens the real box, presses one key in it and compares both the answer and what the box looked
// like.
TEST_P(RealMessageBox, FirstButtonIsDefaultAndEscapeRefuses) {
  const BoxCase& bc = GetParam();
  // Starts with another icon than the expected one, so the check fails if the box was never looked
  // at.
  QMessageBox::Icon icon = QMessageBox::Warning;
  QString title, text, defaultText;
  // The call to messageBox blocks until the box is closed. The timer is therefore set before it
  // and fires in the event loop that the box itself runs.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    if (box->defaultButton()) defaultText = box->defaultButton()->text();
    QTest::keyClick(box, bc.key);
  });
  EXPECT_EQ(window.messageBox("Prompt\r\ntwo", "Title", bc.buttons), bc.answer);
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(title, "Title");
  // The handlers write CR LF, and the box gets a plain line feed.
  EXPECT_EQ(text, "Prompt\ntwo");
  // Button texts may hold an ampersand that marks the shortcut key, so it is taken out before
  // comparing.
  EXPECT_EQ(defaultText.remove('&').toStdString(), bc.defaultButton);
}

// With a lone OK button Escape also answers Ok. In the yesno rows Enter gives Yes and Escape gives
// No; with YesNoDefaultNo both keys give No, so a Yes needs a deliberate choice.
INSTANTIATE_TEST_SUITE_P(
    Answers, RealMessageBox,
    ::testing::Values(BoxCase{"ok_enter", MsgButtons::Ok, Qt::Key_Return,
                              MsgAnswer::Ok, "OK"},
                      BoxCase{"ok_escape", MsgButtons::Ok, Qt::Key_Escape,
                              MsgAnswer::Ok, "OK"},
                      BoxCase{"okcancel_enter", MsgButtons::OkCancel,
                              Qt::Key_Return, MsgAnswer::Ok, "OK"},
                      BoxCase{"okcancel_escape", MsgButtons::OkCancel,
                              Qt::Key_Escape, MsgAnswer::Cancel, "OK"},
                      BoxCase{"yesno_enter", MsgButtons::YesNo, Qt::Key_Return,
                              MsgAnswer::Yes, "Yes"},
                      BoxCase{"yesno_escape", MsgButtons::YesNo, Qt::Key_Escape,
                              MsgAnswer::No, "Yes"},
                      // Whose identity goes where: Enter is not a Yes.
                      BoxCase{"yesno_default_no_enter",
                              MsgButtons::YesNoDefaultNo, Qt::Key_Return,
                              MsgAnswer::No, "No"},
                      BoxCase{"yesno_default_no_escape",
                              MsgButtons::YesNoDefaultNo, Qt::Key_Escape,
                              MsgAnswer::No, "No"}),
    [](const auto& info) { return std::string(info.param.name); });

// The box that asks which update an erased unit is: one button per serial
// number, and none the default, for Enter and for Escape alike.
struct ChoiceCase {
  const char* name;
  std::function<void(QMessageBox*)> act;
  // The position in the list handed to chooseOne, or nothing when none was picked.
  std::optional<std::size_t> picked;
};

class RealChoiceBox : public WindowTest,
                      public ::testing::WithParamInterface<ChoiceCase> {};

// Works as the test above: the timer acts inside the box while chooseOne waits for it.
TEST_P(RealChoiceBox, NoneIsTheDefaultAndEachSerialNumberHasItsButton) {
  QStringList buttons;
  QString defaultText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    if (box->defaultButton()) defaultText = box->defaultButton()->text();
    GetParam().act(box);
  });
  // The button text is made from the second field, the bare serial number, and not from the longer
  // label in the first.
  const std::vector<gw::core::ChoiceItem> items = {
      {"serial 7654321 (this update)", "7654321", ""},
      {"serial 1111111 (update u2)", "1111111", "u2"}};
  EXPECT_EQ(window.chooseOne("Which one?", "Which unit is this?", items),
            GetParam().picked);
  // The order of buttons in a message box depends on the platform's style, so the names are sorted
  // before they are compared.
  buttons.sort();
  EXPECT_EQ(buttons,
            (QStringList{"None of these", "Serial 1111111", "Serial 7654321"}));
  EXPECT_EQ(defaultText, "None of these");
}

// Compares the whole text and gives null when no button has it.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

// For second_serial the result is 1, the place of 1111111 in the items, although its button sorts
// before that of 7654321.
INSTANTIATE_TEST_SUITE_P(
    Answers, RealChoiceBox,
    ::testing::Values(
        ChoiceCase{"enter",
                   [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); },
                   std::nullopt},
        ChoiceCase{"escape",
                   [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); },
                   std::nullopt},
        ChoiceCase{
            "second_serial",
            [](QMessageBox* b) { buttonNamed(b, "Serial 1111111")->click(); },
            1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- help, double click, exit, close, timer -----------------------------

class HelpTest : public WindowTest {
 protected:
  // Puts a recorder in place of the real help viewer. It reads helpOpens at each call, so a
  // derived fixture can still change the answer in its SetUp.
  HelpTest() {
    window.setHelpHook([this](const std::string& file, HelpTopic topic) {
      opened.emplace_back(file, topic);
      return helpOpens;
    });
  }
  std::vector<std::pair<std::string, HelpTopic>> opened;
  bool helpOpens = false;
};

// The operator's guide as the build folder holds it, where the program
// finds it beside itself; run in an empty working folder, so that no help
// file is there to open.
class GuideTest : public HelpTest {
 protected:
  // Checks that the guide exists before using it, so that an unbuilt guide fails here and not as a
  // puzzling result later. The help file has a relative name, which is why an empty working folder
  // is enough to hide it.
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(QString::fromStdString(kGuide)).isFile()) << kGuide;
    ASSERT_TRUE(empty_.isValid());
    ASSERT_TRUE(QDir::setCurrent(empty_.path()));
    window.program().helpGuidePath = kGuide;
    helpOpens = true;
  }
  // The working folder belongs to the whole process, so it must be put back for the tests that
  // follow, and before empty_ deletes its folder.
  void TearDown() override { QDir::setCurrent(before_); }

  const std::string kGuide = GW_BUILD_GUIDE;

 private:
  // Read while the fixture is built, which is before SetUp changes the working folder.
  QString before_ = QDir::currentPath();
  QTemporaryDir empty_;
};

TEST_F(GuideTest, HelpButtonOpensTheGuideWhenNoHelpFileIsThere) {
  showActive();
  QTest::mouseClick(w(Control::cmdHelp), Qt::LeftButton);
  // One entry means that the missing help file was passed over without an attempt to open it.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, kGuide);
  EXPECT_EQ(opened[0].second, HelpTopic::Default);
  EXPECT_FALSE(window.isVisible(Control::txtError));
}

// A double click asks for the contents, and the guide has to be opened with that same topic.
TEST_F(GuideTest, DoubleClickOpensTheGuideWhenItsFileIsMissing) {
  showActive();
  QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(10, 420));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, kGuide);
  EXPECT_EQ(opened[0].second, HelpTopic::Contents);
}

// The hook answers false here, and even so there is one attempt only and the error box stays
// hidden.
TEST_F(HelpTest, HelpButtonOpensTheHelpFileAtItsDefaultTopic) {
  showActive();
  QTest::mouseClick(w(Control::cmdHelp), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "M52xx_Update_Help.chm");
  EXPECT_EQ(opened[0].second, HelpTopic::Default);
  EXPECT_FALSE(window.isVisible(Control::txtError));
}

// Return and Space must each click the button, hence two entries.
TEST_F(HelpTest, KeyboardAloneClicksTheFocusedButton) {
  showActive();
  w(Control::cmdHelp)->setFocus();
  QTest::keyClick(w(Control::cmdHelp), Qt::Key_Return);
  QTest::keyClick(w(Control::cmdHelp), Qt::Key_Space);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(HelpTest, DoubleClickOnTheFreeAreaOpensTheContents) {
  showActive();
  // Makes sure that the point lies on the window itself. If a changed layout puts a widget there,
  // the test stops here, and the point has to be moved.
  ASSERT_EQ(window.childAt(QPoint(10, 420)), nullptr);
  QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(10, 420));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, kDblClickPath);
  EXPECT_EQ(opened[0].second, HelpTopic::Contents);
}

// Qt hands a mouse event that a child ignores on to its parent, so a double click on these would
// open the help if the window took it for its own.
TEST_F(HelpTest, DoubleClickOnAFrameOrThePictureOpensNothing) {
  showActive();
  QTest::mouseDClick(w(Control::frmSetup), Qt::LeftButton, {}, QPoint(5, 60));
  QTest::mouseDClick(w(Control::ImageKelvra), Qt::LeftButton);
  EXPECT_TRUE(opened.empty());
}

// Uses the plain window fixture, so the recorder of HelpTest does not answer in place of openHelp.
// A missing file gives false and leaves the texts alone.
TEST_F(WindowTest, HelpFileThatIsMissingChangesNothing) {
  const std::string before = window.text(Control::txtResults);
  EXPECT_FALSE(window.openHelp("no-such-help-file.chm", HelpTopic::Default));
  EXPECT_FALSE(window.openHelp(kDblClickPath, HelpTopic::Contents));
  EXPECT_EQ(window.text(Control::txtResults), before);
  EXPECT_FALSE(window.isVisible(Control::txtError));
}

TEST_F(WindowTest, ExitEndsTheLinkAndTheConnectionThenClosesTheWindow) {
  showActive();
  // Stands in for a link made earlier, so that Exit has one to destroy.
  window.program().state.budlink = 12;
  QTest::mouseClick(w(Control::cmdExit), Qt::LeftButton);
  EXPECT_EQ(lib.ops(),
            (std::vector<std::string>{"destroy_link", "disconnectEth488"}));
  EXPECT_EQ(lib.calls[0].link, 12);
  // The timer must be stopped, or a later tick would send a keep-alive on a link that is gone.
  EXPECT_FALSE(window.findChild<QTimer*>("Timer2")->isActive());
  // Waits for up to 5 seconds while events run, so the window need not be hidden by the time the
  // click returns.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));

  // No further event reaches a handler.
  QTest::mouseClick(w(Control::cmdExit), Qt::LeftButton);
  EXPECT_EQ(lib.calls.size(), 2u);
}

TEST_F(WindowTest, ClosingFromTheFrameIsLeftToTheCloseHandler) {
  showActive();
  auto* timer = window.findChild<QTimer*>("Timer2");
  // In the middle of an update the close handler asks; No keeps the window.
  window.program().state.UpdateState = 2;
  // Without the hook a real modal box would open and hold up the test.
  window.setMessageBoxHook([](const std::string&, const std::string&,
                              MsgButtons) { return MsgAnswer::No; });
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  // The link is still in use after a No, so its keep-alives have to go on.
  EXPECT_TRUE(timer->isActive());

  // In state 0 nothing is asked, so the No from the hook does not come into play.
  window.program().state.UpdateState = 0;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(timer->isActive());
}

TEST_F(WindowTest, Timer2TickRunsTheLinkUpkeep) {
  window.program().state.budlink = 9;
  // With the flag clear the first tick already polls the link; with it set the first tick would
  // only clear it.
  window.program().state.MsgSentFlg = 0;
  auto* timer = window.findChild<QTimer*>("Timer2");
  timer->setInterval(1);  // the test does not wait 64 seconds
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !lib.callsOf("queryBusStatus").empty(); }, 5000));
  EXPECT_EQ(lib.callsOf("queryBusStatus")[0].link, 9);
}

}  // namespace
}  // namespace gw::test
