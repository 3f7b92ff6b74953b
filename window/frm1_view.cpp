// What the handlers may do to the window (OperatorView).
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include "window/box_text.h"
#include "window/frm1.h"

namespace gw::window {

using core::Control;
using core::HelpTopic;
using core::MsgAnswer;
using core::MsgButtons;
namespace {

QString latin1(const std::string& text) { return shownText(text, false); }

}  // namespace

void Frm1::setText(Control c, const std::string& text) {
  QWidget* w = control(c);
  if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
    settingText_ = true;
    box->setPlainText(shownText(text, true));
    settingText_ = false;
    rawText_[index(c)] = text;
  } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->setText(shownText(text, false));
    rawText_[index(c)] = text;
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // A change of the text emits editTextChanged: the Change handler.
    combo->setEditText(shownText(text, false));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(shownText(text, false));
  } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
    frame->setTitle(shownText(text, false));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(shownText(text, false));
  }
}

std::string Frm1::text(Control c) const {
  if (rawText_[index(c)]) return *rawText_[index(c)];
  QWidget* w = control(c);
  if (auto* box = qobject_cast<QPlainTextEdit*>(w))
    return handlerText(box->toPlainText(), true);
  if (auto* line = qobject_cast<QLineEdit*>(w))
    return handlerText(line->text(), false);
  if (auto* combo = qobject_cast<QComboBox*>(w))
    return handlerText(combo->currentText(), false);
  if (auto* button = qobject_cast<QAbstractButton*>(w))
    return handlerText(button->text(), false);
  if (auto* frame = qobject_cast<QGroupBox*>(w))
    return handlerText(frame->title(), false);
  if (auto* label = qobject_cast<QLabel*>(w))
    return handlerText(label->text(), false);
  return {};
}

void Frm1::setVisible(Control c, bool visible) {
  control(c)->setVisible(visible);
}

// Whether the control is shown once its window is: the window itself may
// not be on the screen yet.
bool Frm1::isVisible(Control c) const { return !control(c)->isHidden(); }

void Frm1::setEnabled(Control c, bool enabled) {
  control(c)->setEnabled(enabled);
}

bool Frm1::isEnabled(Control c) const { return control(c)->isEnabled(); }

void Frm1::repaintNow(Control c) {
  QWidget* w = control(c);
  // A hidden control paints nothing: what shows where it stood is its
  // container's, drawn now so that a box just hidden goes from the screen.
  if (w->isHidden()) {
    if (QWidget* container = w->parentWidget())
      container->repaint(w->geometry());
    return;
  }
  w->repaint();
  if (auto* box = qobject_cast<QPlainTextEdit*>(w)) box->viewport()->repaint();
}

// The list changes without touching the box's text: only a change of the
// text itself is the server box's Change event.
void Frm1::clearServerList() {
  const QString kept = combSrvrs_->currentText();
  const QSignalBlocker quiet(combSrvrs_);
  combSrvrs_->clear();
  combSrvrs_->setEditText(kept);
}

void Frm1::addServerItem(int index, const std::string& name) {
  const QString kept = combSrvrs_->currentText();
  const QSignalBlocker quiet(combSrvrs_);
  combSrvrs_->insertItem(index, shownText(name, false));
  combSrvrs_->setCurrentIndex(-1);
  combSrvrs_->setEditText(kept);
}

std::string Frm1::serverItem(int index) const {
  if (index < 0 || index >= combSrvrs_->count()) return {};
  return handlerText(combSrvrs_->itemText(index), false);
}

int Frm1::serverCount() const { return combSrvrs_->count(); }

MsgAnswer Frm1::messageBox(const std::string& prompt, const std::string& title,
                           MsgButtons buttons) {
  if (messageBoxHook_) return messageBoxHook_(prompt, title, buttons);

  QMessageBox box(this);
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(latin1(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(shownText(prompt, true));
  switch (buttons) {
    case MsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case MsgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoDefaultNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(buttons == MsgButtons::YesNo ? QMessageBox::Yes
                                                        : QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  box.exec();
  redrawAfterBox();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
      return MsgAnswer::Cancel;
    case QMessageBox::Yes:
      return MsgAnswer::Yes;
    case QMessageBox::No:
      return MsgAnswer::No;
    default:
      // A box closed without a button answers its escape button.
      if (buttons == MsgButtons::OkCancel && !box.clickedButton())
        return MsgAnswer::Cancel;
      if (buttons != MsgButtons::Ok && !box.clickedButton())
        return MsgAnswer::No;
      return MsgAnswer::Ok;
  }
}

void Frm1::redrawAfterBox() {
  // The handler goes on blocking the window: draw it now, or the closed
  // box's picture stays on the screen until the handler ends.  The window's
  // own repaint leaves the text boxes' viewports as they were.
  repaint();
  for (auto* area : findChildren<QAbstractScrollArea*>())
    if (area->isVisible()) area->viewport()->repaint();
}

std::optional<std::size_t> Frm1::chooseOne(
    const std::string& prompt, const std::string& title,
    const std::vector<core::ChoiceItem>& items) {
  if (chooseHook_) return chooseHook_(prompt, title, items);

  QMessageBox box(this);
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(latin1(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(shownText(prompt, true));
  std::vector<QAbstractButton*> choices;
  for (const core::ChoiceItem& item : items)
    choices.push_back(box.addButton(
        QStringLiteral("Serial ") + latin1(item.serial), QMessageBox::YesRole));
  // None is the default, and what closing the box gives.
  QPushButton* none =
      box.addButton(QStringLiteral("None of these"), QMessageBox::RejectRole);
  box.setDefaultButton(none);
  box.setEscapeButton(none);
  box.exec();
  redrawAfterBox();
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (box.clickedButton() == choices[i]) return i;
  return std::nullopt;
}

void Frm1::beep() { QApplication::beep(); }

bool Frm1::openHelp(const std::string& file, HelpTopic topic) {
  if (helpHook_) return helpHook_(file, topic);
  // The handlers name the file they chose; the desktop's handler opens it
  // at its start, as the topic has no counterpart there.
  const QFileInfo info(QString::fromLocal8Bit(file.c_str()));
  if (!info.isFile()) return false;
  return QDesktopServices::openUrl(
      QUrl::fromLocalFile(info.absoluteFilePath()));
}

void Frm1::quit() {
  // Nothing of the window or of Timer2 runs any more; the application
  // closes once the handler that asked has returned.
  quitting_ = true;
  timer2_->stop();
  QTimer::singleShot(0, this, [this] {
    close();
    QCoreApplication::quit();
  });
}

}  // namespace gw::window
