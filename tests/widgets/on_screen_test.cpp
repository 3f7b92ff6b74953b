// What is on the screen while a handler blocks the window and after it
// ends: read from the window's own backing store, the picture that the
// screen shows, not from a fresh rendering of the widgets.
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/messages.h"
#include "tests/widgets/window_fixture.h"
#include "unit/link_click.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;

// Watches what the operator sees while a click is still being handled and once it has ended. The
// OnScreen tests compare grabbed pixels, fonts, paint counts or library calls, and use hooks and
// one-shot timers to look in from the middle of a blocking call. ProgressInSight then drives links
// and programming on the fake library through a list of cases and checks that the expected line is
// the last in the progress box and not cut off. The window must be shown with showActive() before
// a grab has anything to compare.
class OnScreen : public WindowTest {
 protected:
  // What the screen shows of the window now.
  QImage screen() {
    // Converted because a QImage can be compared by content with ==, which a QPixmap cannot.
    return window.screen()->grabWindow(window.winId()).toImage();
  }
  QImage screenAt(Control c) {
    QWidget* control = w(c);
    // mapTo() gives the place within the window even for a control inside a frame, whose own pos()
    // counts from the frame. The cut takes one widget unit as one image pixel.
    const QRect r(control->mapTo(&window, QPoint(0, 0)), control->size());
    return screen().copy(r);
  }
  // Events handled in the first pass can post further ones, such as a repaint, which the second
  // pass then picks up.
  void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

TEST_F(OnScreen, AHiddenErrorLineIsGoneBeforeTheSearchBlocks) {
  showActive();
  settle();
  // The error line is still hidden after start-up, so this is the picture that both later checks
  // must get back to.
  const QImage clean = screenAt(Control::txtError);
  gw::core::ShowError(window.program(), "No Servers found");
  settle();
  // Without this check the comparisons below would pass even if the error never reached the
  // screen.
  ASSERT_NE(screenAt(Control::txtError), clean) << "the error is not shown";

  // Repainting the error line at once once it is hidden takes it from the
  // screen, whatever else the handler repaints.
  gw::core::HideError(window.program());
  // No settle() follows here: the grab must already be right without a turn of the event loop,
  // since a blocking handler gives it none.
  window.repaintNow(Control::txtError);
  EXPECT_EQ(screenAt(Control::txtError), clean);

  gw::core::ShowError(window.program(), "No Servers found");
  settle();
  QImage duringSearch;
  // The hook runs inside the library call, while the click handler is still waiting for it, so the
  // grab shows the screen as it is during the search.
  lib.onCall = [&](const Call& call) {
    if (call.op == "findVXIserver") duringSearch = screenAt(Control::txtError);
  };
  QTest::mouseClick(w(Control::cmdFindSrvrs), Qt::LeftButton);

  // A null image means that the search was never called, and the comparison below would say
  // nothing.
  ASSERT_FALSE(duringSearch.isNull());
  EXPECT_EQ(duringSearch, clean);
}

TEST_F(OnScreen, TheWindowIsDrawnAgainAsSoonAsABoxCloses) {
  showActive();
  settle();
  // The window and the boxes with a viewport of their own, which the
  // window's own repaint leaves alone.
  std::vector<QWidget*> parts = {&window};
  // A QPlainTextEdit draws its text on a child widget, the viewport, and the paint events of the
  // text go there rather than to the box.
  for (Control c : {Control::txtSvrResp, Control::txtResults})
    parts.push_back(static_cast<QPlainTextEdit*>(w(c))->viewport());
  // Held by pointer because a QObject can be neither copied nor moved, as a growing vector would
  // need.
  std::vector<std::unique_ptr<PaintCounter>> counters;
  bool answered = false;
  // messageBox() below blocks in an event loop of its own, and that loop runs this callback. The
  // counters are installed only now, so paints from before the box opened are not counted.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QWidget* part : parts) {
      counters.push_back(std::make_unique<PaintCounter>());
      part->installEventFilter(counters.back().get());
    }
    // The ASSERT above leaves just the lambda, not the test. This flag tells the test body that
    // the counters exist before it indexes them.
    answered = true;
    QTest::keyClick(box, Qt::Key_Return);
  });
  window.messageBox("Replace current HTML pages with factory pages?",
                    "Replace Webserver HTML Pages",
                    gw::core::MsgButtons::YesNo);
  // No event has been handled since the box returned: what was drawn came
  // from the box's own return.
  ASSERT_TRUE(answered);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // More than one paint is fine; none would leave the area under the closed box undrawn.
    EXPECT_GE(counters[i]->paints, 1) << parts[i]->objectName().toStdString();
    parts[i]->removeEventFilter(counters[i].get());
  }
}

TEST_F(OnScreen, TheServerBoxHasTheFontOfTheOtherBoxes) {
  auto* combo = static_cast<QComboBox*>(w(Control::combSrvrs));
  const QFontInfo box(w(Control::txtSvrResp)->font());
  // The box and its line edit are separate widgets with a font each, so one can be right while the
  // other is not. The casts give the list a single element type.
  for (QWidget* part : {static_cast<QWidget*>(combo),
                        static_cast<QWidget*>(combo->lineEdit())}) {
    const QFontInfo shown(part->font());
    EXPECT_EQ(shown.family(), box.family());
    EXPECT_EQ(shown.pointSizeF(), box.pointSizeF());
    EXPECT_EQ(shown.bold(), box.bold());
  }
}

// With a tick due every millisecond and the box open for about 50, many ticks fall due while the
// handler is blocked. None may reach the library then, and together they may cause just one call
// afterwards.
TEST_F(OnScreen, ATickThatFallsDueInABoxWaitsForTheHandler) {
  showActive();
  auto& st = window.program().state;
  st.budlink = 9;
  st.MsgSentFlg = 0;
  st.UpdateState = 1;
  window.setEnabled(Control::cmdLdFlash, true);
  auto* timer = window.findChild<QTimer*>("Timer2");
  timer->setInterval(1);  // the test does not wait 64 seconds
  // A start value that cannot pass: if the callback finds no box, the check for 0 below fails.
  std::size_t keepAlivesInBox = 99;
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    keepAlivesInBox = lib.callsOf("queryBusStatus").size();
    // Stopped before the box is closed, so that the call counted at the end comes from a tick that
    // was already waiting and not from a new one.
    timer->stop();
    QTest::keyClick(box, Qt::Key_Escape);  // Cancel
  });
  QTest::mouseClick(w(Control::cmdLdFlash), Qt::LeftButton);

  EXPECT_EQ(keepAlivesInBox, 0u);
  EXPECT_EQ(lib.callsOf("queryBusStatus").size(), 1u);
}

// --- every line that matters is in sight ---------------------------------

const std::string kIdn =
    "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.03.12";
// The same serial number as kIdn with a later revision and version: the unit's answer at the
// second link and the identity expected at the third.
const std::string kRestored =
    "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25";

// The progress window shows its text from the top, with no scroll bars:
// the last line must lie within it.
bool allInSight(QPlainTextEdit* box) {
  // A separate cursor on the document leaves the box's own cursor alone, so measuring does not
  // scroll the text.
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  // The scroll position must be 0 as well, or the last line could be in sight with the first ones
  // pushed out at the top. bottom() is the last pixel row of the cursor, so in a viewport 80 high
  // 79 still fits and 80 does not.
  return box->verticalScrollBar()->value() == 0 &&
         box->cursorRect(end).bottom() < box->viewport()->height();
}

struct ScreenCase {
  // Becomes part of the test's name, so it keeps to letters, digits and underscores.
  const char* name;
  // Called once the window is shown and the usual replies are set, so a case changes just what it
  // needs.
  std::function<void(gw::core::Program&, FakeLibrary&, FakeRecord&)> run;
  std::string lastLine;  // the line that must be in sight
};

class ProgressInSight : public OnScreen,
                        public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ProgressInSight, TheLastLineIsInTheWindow) {
  showActive();
  auto& p = window.program();
  // The answers of a healthy unit. They are set before the case runs, which may replace them
  // between one link and the next.
  lib.queryReplies["DIAG:IDN?"] = {0, kIdn + "\n"};
  lib.queryReplies["CAL:LOCK?"] = {0, "1\n"};
  lib.queryReplies["CAL:IDN?"] = {0, "Bench 7 gateway\n"};
  lib.mac = "3C:4D:5E";
  window.setText(Control::combSrvrs, "192.168.0.254");
  GetParam().run(p, lib, record);
  settle();

  const auto lines = [&] {
    std::vector<std::string> out;
    const std::string all = window.text(Control::txtResults);
    std::size_t from = 0;
    // The step moves from past the line end before it searches again. For "a\r\nb" the loop finds
    // 1, stores "a" and sets from to 3, and the rest, "b", is added after the loop.
    for (auto at = all.find("\r\n"); at != std::string::npos;
         from = at + 2, at = all.find("\r\n", from))
      out.push_back(all.substr(from, at - from));
    // Added even when empty, so lines.back() exists for an empty box too. A text ending in a line
    // break would give an empty last line and fail.
    out.push_back(all.substr(from));
    return out;
  }();
  EXPECT_EQ(lines.back(), GetParam().lastLine);
  EXPECT_TRUE(allInSight(static_cast<QPlainTextEdit*>(w(Control::txtResults))))
      << window.text(Control::txtResults);
}

// The second link after programming, the unit's identity read on the
// first.
void completion(gw::core::Program& p, FakeLibrary& lib) {
  // The link runs with the old reply in place; the new reply is set after it, ready for the next
  // link. UpdateState is set by hand instead of going through the programming, and the second link
  // is left to the case.
  gw::unit::LinkClick(p);
  p.state.UpdateState = 2;
  lib.queryReplies["DIAG:IDN?"] = {0, kRestored + "\n"};
}

// The third link, the identity restored on the second.
void verification(gw::core::Program& p, FakeLibrary& lib) {
  // Sets the state as the second link would leave it, without making that link. The case makes the
  // last one itself.
  completion(p, lib);
  p.state.UpdateState = 3;
  p.state.NewIDN = kRestored;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgressInSight,
    ::testing::Values(
        ScreenCase{"first_link_record_not_written",
                   [](auto& p, auto&, auto& record) {
                     record.failing = true;
                     gw::unit::LinkClick(p);
                   },
                   "Update record not written: No space left on device"},
        ScreenCase{"programmed_record_not_written",
                   [](auto& p, auto&, auto& record) {
                     gw::unit::LinkClick(p);
                     // Set after the link, so that the failure meets the record written during
                     // programming and not the one written at the link.
                     record.failing = true;
                     // The hook belongs to the window class, hence the cast from the program's
                     // view. It gives the answer itself, so the case needs no one to press a
                     // button.
                     static_cast<gw::window::Frm1&>(p.view).setMessageBoxHook(
                         [](auto&&...) { return MsgAnswer::Yes; });
                     gw::update::ProgramFlash(p);
                   },
                   "Update record not written: No space left on device"},
        // A long reason is cut to one line of the box.
        ScreenCase{
            "record_not_written_for_a_long_reason",
            [](auto& p, auto&, auto& record) {
              record.failing = true;
              // In full the message would be 92 characters; the expected line is 58 with its three
              // dots.
              record.error =
                  "Read-only file system: "
                  "/home/operator/.local/state/gateway-update";
              gw::unit::LinkClick(p);
            },
            "Update record not written: Read-only file system: /home..."},
        ScreenCase{"another_unit_after_a_partial_flash",
                   [](auto& p, auto& lib, auto&) {
                     gw::unit::LinkClick(p);
                     lib.script("flash_file", {0, {}});
                     // The 105 after a 0 breaks the programming off part-way.
                     lib.script("flash_file", {105, {}});
                     static_cast<gw::window::Frm1&>(p.view).setMessageBoxHook(
                         [](auto&&...) { return MsgAnswer::Ok; });
                     gw::update::ProgramFlash(p);
                     // Both serial number and mac change before the relink, so a different unit
                     // answers.
                     lib.queryReplies["DIAG:IDN?"] = {
                         0,
                         "Kelvra Electronics, 5246, 1111111,Rev 00.02 Ver "
                         "10.03.12\n"};
                     lib.mac = "11:22:33";
                     gw::unit::LinkClick(p);
                   },
                   "Put the unit being updated back and relink."},
        ScreenCase{"erased_unit_without_a_record",
                   [](auto& p, auto& lib, auto&) {
                     // No link comes before this one, so the program meets the zeroed identity
                     // with nothing noted about the unit.
                     lib.queryReplies["DIAG:IDN?"] = {
                         0,
                         "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver "
                         "10.08.25\n"};
                     lib.queryReplies["CAL:LOCK?"] = {0, "0\n"};
                     lib.mac = "00:00:00";
                     gw::unit::LinkClick(p);
                   },
                   "Prgm Flash programs it, writing no identity back."},
        ScreenCase{"relink_after_a_partial_flash",
                   [](auto& p, auto& lib, auto&) {
                     gw::unit::LinkClick(p);
                     lib.script("flash_file", {0, {}});
                     lib.script("flash_file", {0, {}});
                     lib.script("flash_file", {105, {}});
                     static_cast<gw::window::Frm1&>(p.view).setMessageBoxHook(
                         [](auto&&...) { return MsgAnswer::Ok; });
                     gw::update::ProgramFlash(p);
                     // The identity reads as erased, but the mac stays 3C:4D:5E, as for the same
                     // unit after a partial flash.
                     lib.queryReplies["DIAG:IDN?"] = {
                         0,
                         "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver "
                         "10.08.25\n"};
                     gw::unit::LinkClick(p);
                   },
                   "Programming not finished: press Prgm Flash again."},
        ScreenCase{"another_unit_answers",
                   [](auto& p, auto& lib, auto&) {
                     gw::unit::LinkClick(p);
                     lib.queryReplies["DIAG:IDN?"] = {
                         0,
                         "Kelvra Electronics, 5246, 1111111,Rev 00.02 Ver "
                         "10.03.12\n"};
                     gw::unit::LinkClick(p);
                   },
                   "Prgm Flash is disabled. Exit and start this program "
                   "again to update this unit."},
        ScreenCase{"save_fails_on_the_second_link",
                   [](auto& p, auto& lib, auto&) {
                     completion(p, lib);
                     // Scripted after completion(), so it is the second link that meets the 107.
                     lib.script("commit_config", {107, {}});
                     gw::unit::LinkClick(p);
                   },
                   "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO"},
        ScreenCase{"restored_record_not_written",
                   [](auto& p, auto& lib, auto& record) {
                     completion(p, lib);
                     record.failing = true;
                     gw::unit::LinkClick(p);
                   },
                   "Update record not written: No space left on device"},
        ScreenCase{"restored_without_a_revision",
                   [](auto& p, auto& lib, auto&) {
                     completion(p, lib);
                     // The old identity ends at "Rev" with no number after it.
                     p.state.OldIDN = "Kelvra Electronics, 5246, 7654321,Rev";
                     gw::unit::LinkClick(p);
                   },
                   "Revision level not updated: no revision in the old IDN"},
        ScreenCase{"identity_wrong_at_the_third_link",
                   [](auto& p, auto& lib, auto&) {
                     verification(p, lib);
                     lib.queryReplies["DIAG:IDN?"] = {
                         0,
                         "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver "
                         "10.08.25\n"};
                     gw::unit::LinkClick(p);
                   },
                   "Update not complete: relink to restore the identity."},
        ScreenCase{"mac_wrong_at_the_third_link",
                   [](auto& p, auto& lib, auto&) {
                     verification(p, lib);
                     // The identity still matches here; the wrong mac alone must lead to the same
                     // last line as the case above.
                     lib.mac = "00:00:00";
                     gw::unit::LinkClick(p);
                   },
                   "Update not complete: relink to restore the identity."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
