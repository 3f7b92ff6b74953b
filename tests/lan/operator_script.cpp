/*
 * Plays the person at the window: clicks its buttons, reads its texts and answers its boxes from a
 * script. Boxes arrive either through the hooks set in the constructor or, after answerOnScreen,
 * as real message boxes that a timer finds and clicks. Both ways use the same queued and standing
 * answers and the same label, and record what was shown and what nobody expected. Answers must be
 * in place before the click that opens their box. walkUpdate strings these steps into one whole
 * update.
 */
#include "tests/lan/operator_script.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>

namespace gw::test {

using core::Control;
using core::MsgAnswer;
using core::MsgButtons;

// The hooks keep a pointer to this object, so it must be alive whenever the window asks.
Operator::Operator(window::Frm1& window) : window_(window) {
  window_.setMessageBoxHook(
      [this](const std::string& prompt, const std::string& title,
             MsgButtons buttons) { return answerFor(prompt, title, buttons); });
  window_.setChooseHook([this](const std::string& prompt,
                               const std::string& title,
                               const std::vector<core::ChoiceItem>& items) {
    return pickFor(prompt, title, items);
  });
}

// Gives the index of the item whose serial number is on the label. With no label the box counts as
// unexpected; a label that matches no item gives no pick but is not reported.
std::optional<std::size_t> Operator::pickFor(
    const std::string& prompt, const std::string& title,
    const std::vector<core::ChoiceItem>& items) {
  boxesShown.push_back(title);
  if (label_.empty()) {
    unexpectedBoxes.push_back(title + ": " + prompt);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].serial == label_) return i;
  return std::nullopt;
}

Operator::~Operator() = default;

// A queued answer for the title goes first and is used up, then the standing one. With Ok and then
// Cancel queued for one title, the first box gets Ok and the second Cancel. An unscripted box is
// noted and gets the answer that declines, where its buttons offer one.
MsgAnswer Operator::answerFor(const std::string& prompt,
                              const std::string& title, MsgButtons buttons) {
  boxesShown.push_back(title);
  for (auto it = answers_.begin(); it != answers_.end(); ++it) {
    if (it->first == title) {
      const MsgAnswer a = it->second;
      answers_.erase(it);
      return a;
    }
  }
  if (const auto it = standing_.find(title); it != standing_.end())
    return it->second;
  unexpectedBoxes.push_back(title + ": " + prompt);
  switch (buttons) {
    case MsgButtons::Ok:
      return MsgAnswer::Ok;
    case MsgButtons::OkCancel:
      return MsgAnswer::Cancel;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoDefaultNo:
      return MsgAnswer::No;
  }
  return MsgAnswer::Cancel;
}

void Operator::answerOnScreen(
    std::function<void(const std::string& title)> seen) {
  seen_ = std::move(seen);
  window_.setMessageBoxHook(nullptr);
  window_.setChooseHook(nullptr);
  // A box runs its own event loop while it is open; this timer runs in it.
  boxWatch_ = std::make_unique<QTimer>();
  boxWatch_->setInterval(20);
  QObject::connect(boxWatch_.get(), &QTimer::timeout,
                   [this] { answerOpenBox(); });
  boxWatch_->start();
}

// Runs at each tick of the timer and clicks at the fifth look at the same box, about 80 ms after
// the first.
void Operator::answerOpenBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  if (box != openBox_) {
    openBox_ = box;
    boxLooks_ = 0;
  }
  // A few looks first, so that the box is drawn when it is pictured.
  if (++boxLooks_ < 5) return;
  const std::string title = box->windowTitle().toStdString();
  if (seen_) seen_(title);
  // A box that asks which unit an erased one is: the button of the serial
  // number on the label, else none.
  for (QAbstractButton* b : box->buttons()) {
    // This button marks the box and is also the fallback. Label 7654321 picks "Serial 7654321" if
    // there is such a button; an empty label is reported as unexpected, as in pickFor.
    if (b->text() != QStringLiteral("None of these")) continue;
    boxesShown.push_back(title);
    QAbstractButton* pick = b;
    for (QAbstractButton* c : box->buttons())
      if (!label_.empty() &&
          c->text() == QString::fromStdString("Serial " + label_))
        pick = c;
    if (label_.empty())
      unexpectedBoxes.push_back(title + ": " + box->text().toStdString());
    // Forgotten before the click, so that the next box starts its looks from zero even if it lies
    // at the same address.
    openBox_ = nullptr;
    pick->click();
    return;
  }
  // The kind of box is read back from its buttons. Which button is the default makes no difference
  // to answerFor, so YesNo covers both Yes/No kinds.
  const MsgButtons buttons = box->button(QMessageBox::Yes) ? MsgButtons::YesNo
                             : box->button(QMessageBox::Cancel)
                                 ? MsgButtons::OkCancel
                                 : MsgButtons::Ok;
  QMessageBox::StandardButton which = QMessageBox::Ok;
  switch (answerFor(box->text().toStdString(), title, buttons)) {
    case MsgAnswer::Ok:
      which = QMessageBox::Ok;
      break;
    case MsgAnswer::Cancel:
      which = QMessageBox::Cancel;
      break;
    case MsgAnswer::Yes:
      which = QMessageBox::Yes;
      break;
    case MsgAnswer::No:
      which = QMessageBox::No;
      break;
  }
  openBox_ = nullptr;
  if (QAbstractButton* button = box->button(which)) button->click();
}

void Operator::answer(const std::string& title, MsgAnswer a) {
  answers_.emplace_back(title, a);
}

void Operator::alwaysAnswer(const std::string& title, MsgAnswer a) {
  standing_[title] = a;
}

// True means only that the button could be clicked, not that its work succeeded; callers check the
// window for that. Pending events are processed first, so afterStep sees their effect.
bool Operator::click(Control c) {
  auto* button = qobject_cast<QPushButton*>(window_.control(c));
  if (button == nullptr || !button->isEnabled()) return false;
  button->click();
  QApplication::processEvents();
  if (afterStep) afterStep(std::string(core::controlName(c)));
  return true;
}

// Searches at least once, even with a deadline of 0. The time is checked only between searches, so
// a slow one can run past it.
bool Operator::findUnit(const std::string& address, double deadlineSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(deadlineSeconds));
  do {
    click(Control::cmdFindSrvrs);
    if (text(Control::combSrvrs) == address) return true;
  } while (Clock::now() < deadline);
  return false;
}

std::string Operator::text(Control c) const { return window_.text(c); }

bool Operator::enabled(Control c) const { return window_.isEnabled(c); }

bool Operator::errorShown() const {
  return window_.isVisible(Control::txtError);
}

std::string Operator::shownError() const {
  return errorShown() ? text(Control::txtError) : std::string();
}

// Gives an empty string when the update is verified, else the step that failed with the window's
// error and progress texts.
std::string walkUpdate(Operator& op, const std::string& address,
                       double relinkDeadlineSeconds) {
  auto failed = [&op](const std::string& step) {
    std::string why = step + " failed";
    if (op.errorShown()) why += ": " + op.text(Control::txtError);
    why += " | progress: " + op.text(Control::txtResults);
    return why;
  };
  if (!op.findUnit(address, relinkDeadlineSeconds))
    return failed("Find Server");
  if (!op.click(Control::cmdLink)) return failed("Select and Create Link");
  // The click on Link succeeds even when the unit is turned down; the enabled flash button is what
  // tells that the unit was accepted.
  if (!op.enabled(Control::cmdLdFlash)) return failed("unit check");
  // Queued ahead because the boxes open while the click on Prgm Flash is still running.
  op.answer("WARNING!", MsgAnswer::Ok);
  op.answer("Replace Webserver HTML Pages", MsgAnswer::Yes);
  if (!op.click(Control::cmdLdFlash)) return failed("Prgm Flash");
  if (op.program().state.UpdateState != 2) return failed("Prgm Flash");
  // The unit has to be found and linked twice more after the flash, and the verified text is
  // looked for only after the third link.
  for (const char* relink : {"second link", "third link"}) {
    if (!op.findUnit(address, relinkDeadlineSeconds))
      return failed(std::string("Find Server before the ") + relink);
    if (!op.click(Control::cmdLink)) return failed(relink);
  }
  if (op.text(Control::txtResults) != kVerified) return failed("verification");
  return {};
}

}  // namespace gw::test
