/*
 * Builds the window from a twip layout and routes its events to handler functions that work on
 * program_, which in turn reaches the window as its view. The controls are placed first, filling
 * the controls_ table that the font, tab order and signal steps then read. Button clicks, server
 * box changes and double clicks pass through handle(), which runs them under tickHold_; the timer
 * reports to the same object. Once quitting_ is set, by quit() or by an accepted close, later
 * events do nothing.
 */
#include "window/frm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <utility>

#include "link/upkeep.h"
#include "shell/help.h"
#include "shell/shell.h"
#include "unit/find_server.h"
#include "unit/link_click.h"
#include "update/program_flash.h"
#include "update/save_and_reboot.h"
#include "window/artwork.h"
#include "window/help_places.h"
#include "window/logo_label.h"
#include "window/wrap_button.h"

namespace gw::window {

using core::Control;
namespace {

// Places and sizes are laid out in twips, 15 to a pixel at 96 dpi.
QRect twips(int left, int top, int width, int height) {
  // Adding 7 before dividing rounds to the nearest pixel for values of zero and up: 492 twips give
  // 33 pixels, 1400 give 93. Position and size are rounded separately.
  auto px = [](int t) { return (t + 7) / 15; };
  return QRect(px(left), px(top), px(width), px(height));
}

// "MS Sans Serif" first; Debian has look-alikes of the same size.
QFont sansSerif(double points, bool bold) {
  QFont font(QStringList{"MS Sans Serif", "Liberation Sans", "Nimbus Sans",
                         "Arimo", "DejaVu Sans"});
  // Guides Qt's choice when none of the listed families is installed.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// A frame with its caption on the top border line, where the layout puts
// it; the frame's children count from the border.
QGroupBox* frame(const QString& caption, QWidget* parent) {
  auto* box = new QGroupBox(caption, parent);
  box->setStyleSheet(
      "QGroupBox { border: 1px solid palette(mid); margin-top: 7px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px;"
      " padding: 0 2px; }");
  return box;
}

QPlainTextEdit* multiLineBox(QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this, Tab would type a tab character into the box and the keyboard could not move on
  // to the next control.
  box->setTabChangesFocus(true);
  return box;
}

QLineEdit* borderlessBox(QWidget* parent, const QColor& background) {
  auto* box = new QLineEdit(parent);
  box->setFrame(false);
  // Base is the palette role a line edit paints behind its text, so the box blends into the colour
  // given.
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, background);
  box->setPalette(palette);
  return box;
}

}  // namespace

// program_ is the first member, so it receives the window before controls_ and the other members
// are initialised. Its constructor must not call back into the view.
Frm1::Frm1(core::InstrumentLibrary& lib, core::Clock& clock,
           core::UpdateRecord& record, std::string dblClickHelpPath,
           QWidget* parent)
    : QWidget(parent), program_(*this, lib, clock, record) {
  create(std::move(dblClickHelpPath));
}

// Defined here because the header only forward-declares TickHold, and unique_ptr needs the
// complete type to delete it.
Frm1::~Frm1() = default;

void Frm1::create(std::string dblClickHelpPath) {
  program_.dblClickHelpPath = std::move(dblClickHelpPath);
  // Must exist before any event can arrive: handle(), onTimer2() and closeEvent() use it without a
  // null check.
  tickHold_ = std::make_unique<link::TickHold>(program_);
  createWindow();
  createResultsFrame();
  createServerFrame();
  createResponseFrame();
  createSetupFrame();
  createLooseControls();
  createFonts();
  createTabOrder();
  connectEvents();
  shell::StartUp(program_);  // the Load event: before the window is first shown
  createTimer();
  // Focus starts on the control that heads the list in createTabOrder().
  cmdExit_->setFocus();
}

// Gives null until place() has stored the control. The enum's value is the array index, so it has
// to stay below the size of kControlNames.
QWidget* Frm1::control(Control c) const { return controls_[index(c)]; }

void Frm1::createWindow() {
  setObjectName("frm1");
  setWindowTitle("5217  Update Program");
  setWindowIcon(applicationIcon());
  // 8550 by 6510 twips make a fixed 570 by 434 pixels; the flags below accordingly ask for no
  // maximise button.
  setFixedSize(twips(0, 0, 8550, 6510).size());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The window's default font, as a form of the desktop has it.
  setFont(sansSerif(8.25, false));
  setAccessibleName(windowTitle());
}

void Frm1::createResultsFrame() {
  // The frame comes first because it is the parent of its box, whose place counts from the frame's
  // corner: the frame at (16, 200) pixels and the box at (16, 32) inside it put the box at (16,
  // 232 - 200) in the frame and (32, 232) in the window.
  frmResults_ = place(Control::frmResults, frame("Progress Window", this),
                      twips(240, 3000, 5415, 1935), "Progress Window");
  txtResults_ = place(Control::txtResults, multiLineBox(frmResults_),
                      twips(240, 480, 4935, 1335), "Progress Window",
                      "Displays command and device responses.");
}

void Frm1::createServerFrame() {
  frmCtlrAddr_ = place(Control::frmCtlrAddr, frame("VXI-11 Servers", this),
                       twips(240, 960, 5895, 915), "VXI-11 Servers");
  cmdLink_ = place(Control::cmdLink,
                   new WrapButton("Select and Create Link", frmCtlrAddr_),
                   twips(4440, 240, 1215, 495), "Select and Create Link",
                   "Creates VXI-11 link to selected server");
  combSrvrs_ = place(Control::combSrvrs, new QComboBox(frmCtlrAddr_),
                     twips(1440, 360, 2895, 315), "VXI-11 Servers",
                     "Select a found server or enter a server name before "
                     "creating server link");
  combSrvrs_->setEditable(true);
  // Pressing Enter on a typed name does not add it to the list, which is filled through
  // addServerItem().
  combSrvrs_->setInsertPolicy(QComboBox::NoInsert);
  cmdFindSrvrs_ =
      place(Control::cmdFindSrvrs, new WrapButton("Find Server", frmCtlrAddr_),
            twips(120, 240, 1095, 492), "Find Server",
            "Scans for VXI-11 Services (Interfaces aka Controllers)");
}

void Frm1::createResponseFrame() {
  frm5258_ = place(Control::frm5258, frame("Server Response", this),
                   twips(240, 2040, 5415, 855), "Server Response", "Displays ");
  txtSvrResp_ = place(Control::txtSvrResp, multiLineBox(frm5258_),
                      twips(240, 240, 4935, 525), "Server Response");
}

void Frm1::createSetupFrame() {
  frmSetup_ = place(Control::frmSetup, frame("    Setup", this),
                    twips(5880, 3000, 1215, 1935), "Setup");
  cmdReboot_ = place(
      Control::cmdReboot, new WrapButton("Save +  Reboot", frmSetup_),
      twips(240, 1200, 735, 495), "Save + Reboot", "Commits program to flash");
  cmdLdFlash_ =
      place(Control::cmdLdFlash, new WrapButton("Prgm  Flash", frmSetup_),
            twips(240, 480, 735, 495), "Program Flash",
            "Loads file into User Flash area");
}

void Frm1::createLooseControls() {
  cmdExit_ = place(Control::cmdExit, new WrapButton("Exit", this),
                   twips(6840, 5880, 1400, 375), "Exit", "Exits the program");
  txtError_ = place(Control::txtError, new QLineEdit(this),
                    twips(240, 360, 8055, 375), "Error Message");
  // An explicit hide() keeps the box hidden when the window is shown, until setVisible() is called
  // for it.
  txtError_->hide();
  txtRev_ = place(Control::txtRev,
                  borderlessBox(this, palette().color(QPalette::Inactive,
                                                      QPalette::Midlight)),
                  twips(4200, 6000, 2055, 240), "Revision");
  cmdHelp_ = place(Control::cmdHelp, new WrapButton("Help", this),
                   twips(6840, 1320, 1380, 375), "Help", "Displays help file");
  txtModel_ =
      place(Control::txtModel,
            borderlessBox(
                this, QApplication::palette("QMenu").color(QPalette::Window)),
            twips(1440, 0, 4935, 375), "Model");
  // Setting a font of its own marks the box with WA_SetFont, which makes createFonts() pass over
  // it.
  txtModel_->setFont(sansSerif(9.75, true));

  lblLinkErr_ =
      place(Control::lblLinkErr, new QLabel("Warning -Link Lost", this),
            twips(6240, 840, 2055, 375), "Warning -Link Lost");
  // A label leaves its background unpainted by default, so the red would not show without this.
  lblLinkErr_->setAutoFillBackground(true);
  QPalette red = lblLinkErr_->palette();
  red.setColor(QPalette::Window, QColor(255, 0, 0));
  lblLinkErr_->setPalette(red);

  auto* logo = new LogoLabel(this);
  imageKelvra_ = place(Control::ImageKelvra, logo, twips(5880, 4920, 2340, 765),
                       "Kelvra logo");
  // The form's 847 by 275 bitmap, stretched over the area.  Drawing the
  // artwork at that size cost a tenth of the window's start, so it is drawn
  // at the size shown (in the screen's pixels) and enlarged: the area shows
  // no more than that.
  QImage shown =
      logoImage(imageKelvra_->size() * imageKelvra_->devicePixelRatioF());
  // At a pixel ratio of 1 the artwork is drawn at 156 by 51 and enlarged to 847 by 275. This has
  // to come before the move below, which gives the image away.
  imageKelvra_->setPixmap(QPixmap::fromImage(enlarged(shown, kLogoSize)));
  logo->setShown(std::move(shown));
  // The label scales the 847 by 275 pixmap back down to its own area.
  imageKelvra_->setScaledContents(true);
}

// The frames' style sheets would hand their children the application's
// font; every control keeps the window's unless it has one of its own, and
// so do the parts a control is made of (the server box's line edit and
// list).
void Frm1::createFonts() {
  // Each entry is used without a null check, so every control must have been placed by now.
  for (QWidget* c : controls_) {
    if (c->testAttribute(Qt::WA_SetFont)) continue;
    c->setFont(font());
    // The search goes through all depths, so a frame also reaches its controls and their inner
    // parts. Those controls then carry WA_SetFont and are skipped when the outer loop meets them,
    // which loses nothing.
    for (QWidget* part : c->findChildren<QWidget*>())
      if (!part->testAttribute(Qt::WA_SetFont)) part->setFont(font());
  }
}

void Frm1::createTabOrder() {
  const Control order[] = {
      Control::cmdExit,      Control::frmResults, Control::txtResults,
      Control::txtError,     Control::txtRev,     Control::cmdHelp,
      Control::frmCtlrAddr,  Control::cmdLink,    Control::combSrvrs,
      Control::cmdFindSrvrs, Control::frm5258,    Control::txtSvrResp,
      Control::frmSetup,     Control::cmdReboot,  Control::cmdLdFlash,
      Control::txtModel,     Control::lblLinkErr};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(control(order[i - 1]), control(order[i]));
}

void Frm1::createTimer() {
  timer2_ = new QTimer(this);
  timer2_->setObjectName("Timer2");
  // In milliseconds: a tick every 64 seconds, repeating until stop() is called.
  timer2_->setInterval(64000);
  connect(timer2_, &QTimer::timeout, this, &Frm1::onTimer2);
  timer2_->start();
}

void Frm1::connectEvents() {
  connect(cmdFindSrvrs_, &QPushButton::clicked, this, &Frm1::onFindServers);
  // This fires for typing, for picking an entry and for a handler's setText(), so the slot can run
  // nested inside another handler. The list updates block the signal.
  connect(combSrvrs_, &QComboBox::editTextChanged, this,
          &Frm1::onServerTextChanged);
  connect(cmdLink_, &QPushButton::clicked, this, &Frm1::onLink);
  connect(cmdLdFlash_, &QPushButton::clicked, this, &Frm1::onLoadFlash);
  connect(cmdReboot_, &QPushButton::clicked, this, &Frm1::onReboot);
  connect(cmdHelp_, &QPushButton::clicked, this, &Frm1::onHelp);
  connect(cmdExit_, &QPushButton::clicked, this, &Frm1::onExit);

  // Once the operator edits a box, its shown text is the one that counts.
  for (Control c : {Control::txtError, Control::txtRev, Control::txtModel}) {
    // The cast is unchecked: the controls listed here must be created as QLineEdit, and those in
    // the next loop as QPlainTextEdit.
    auto* box = static_cast<QLineEdit*>(control(c));
    // textEdited is not emitted for setText(), so no guard is needed. Until the stored text is
    // dropped, text() returns it instead of what the box shows.
    connect(box, &QLineEdit::textEdited, this, [this, c] { forgetRawText(c); });
  }
  for (Control c : {Control::txtResults, Control::txtSvrResp}) {
    auto* box = static_cast<QPlainTextEdit*>(control(c));
    // textChanged also fires when a handler sets the text; settingText_ tells that apart from the
    // operator's typing.
    connect(box, &QPlainTextEdit::textChanged, this, [this, c] {
      if (!settingText_) forgetRawText(c);
    });
  }
}

void Frm1::handle(const std::function<void()>& handler) {
  // quitting_ is tested on entry only, so a handler that calls quit() still runs to its end.
  if (!quitting_) tickHold_->run(handler);
}

void Frm1::onFindServers() {
  handle([this] { unit::FindServerClick(program_); });
}
void Frm1::onServerTextChanged() {
  handle([this] { shell::ServerBoxChange(program_); });
}
void Frm1::onLink() {
  handle([this] { unit::LinkClick(program_); });
}
void Frm1::onLoadFlash() {
  handle([this] { update::ProgramFlash(program_); });
}
void Frm1::onReboot() {
  handle([this] { update::SaveAndReboot(program_); });
}
void Frm1::onHelp() {
  handle([this] { shell::HelpClick(program_, DesktopHelpPlaces{}); });
}
void Frm1::onExit() {
  handle([this] { shell::ExitClick(program_); });
}
void Frm1::onTimer2() {
  // Goes to timerFired() instead of handle(), so the object that runs the handlers also learns of
  // each tick.
  if (!quitting_) tickHold_->timerFired();
}

// childAt() ignores hidden children, so a double click where the hidden error box lies counts as
// free area.
void Frm1::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the free area: a double click on a control or frame that
  // ignores it arrives here too.
  if (childAt(event->position().toPoint()) == nullptr)
    handle([this] { shell::DoubleClick(program_, DesktopHelpPlaces{}); });
}

void Frm1::closeEvent(QCloseEvent* event) {
  // quit() sets quitting_ and later calls close(), which arrives here and is accepted without
  // asking again.
  bool close = quitting_;
  // The close handler may ask first: its box must not let the tick in.
  if (!close) tickHold_->run([&] { close = shell::CloseRequested(program_); });
  if (close) {
    // Set here as well, since a close from the title bar does not pass through quit(); events
    // still to come are then ignored.
    quitting_ = true;
    timer2_->stop();
    event->accept();
  } else {
    // A refused close leaves the window open with its timer still running.
    event->ignore();
  }
}

}  // namespace gw::window
