// The utility's one window.  It builds the controls at their fixed places,
// forwards each event to its handler and carries out what the handlers ask
// of the window; the logic itself lives outside Qt.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/operator_view.h"
#include "core/program.h"
#include "core/update_record.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace gw::link {
class TickHold;
}

namespace gw::window {

class Frm1 : public QWidget, public core::OperatorView {
  Q_OBJECT

 public:
  Frm1(core::InstrumentLibrary& lib, core::Clock& clock,
       core::UpdateRecord& record, std::string dblClickHelpPath,
       QWidget* parent = nullptr);
  ~Frm1() override;

  // Both bases name these; the window keeps Qt's own as well.
  using QWidget::isEnabled;
  using QWidget::isVisible;
  using QWidget::setEnabled;
  using QWidget::setVisible;

  void setText(core::Control c, const std::string& text) override;
  std::string text(core::Control c) const override;
  void setVisible(core::Control c, bool visible) override;
  bool isVisible(core::Control c) const override;
  void setEnabled(core::Control c, bool enabled) override;
  bool isEnabled(core::Control c) const override;
  void repaintNow(core::Control c) override;
  void clearServerList() override;
  void addServerItem(int index, const std::string& name) override;
  std::string serverItem(int index) const override;
  int serverCount() const override;
  core::MsgAnswer messageBox(const std::string& prompt,
                             const std::string& title,
                             core::MsgButtons buttons) override;
  std::optional<std::size_t> chooseOne(
      const std::string& prompt, const std::string& title,
      const std::vector<core::ChoiceItem>& items) override;
  void beep() override;
  bool openHelp(const std::string& file, core::HelpTopic topic) override;
  void quit() override;

  QWidget* control(core::Control c) const;
  core::Program& program() { return program_; }

  // Test hooks: when set, they answer instead of a modal box or the
  // desktop's help handler.
  using MessageBoxHook = std::function<core::MsgAnswer(
      const std::string& prompt, const std::string& title, core::MsgButtons)>;
  void setMessageBoxHook(MessageBoxHook hook) { messageBoxHook_ = hook; }
  using ChooseHook = std::function<std::optional<std::size_t>(
      const std::string& prompt, const std::string& title,
      const std::vector<core::ChoiceItem>& items)>;
  void setChooseHook(ChooseHook hook) { chooseHook_ = hook; }
  using HelpHook = std::function<bool(const std::string&, core::HelpTopic)>;
  void setHelpHook(HelpHook hook) { helpHook_ = hook; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void create(std::string dblClickHelpPath);
  void redrawAfterBox();
  void createWindow();
  void createResultsFrame();
  void createServerFrame();
  void createResponseFrame();
  void createSetupFrame();
  void createLooseControls();
  void createFonts();
  void createTabOrder();
  void createTimer();
  void connectEvents();
  // Puts a control at its place under its name.
  template <class W>
  W* place(core::Control c, W* w, QRect rect, const char* accessibleName,
           const char* tooltip = nullptr) {
    const std::string_view name = core::controlName(c);
    w->setObjectName(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    w->setGeometry(rect);
    w->setAccessibleName(QString::fromLatin1(accessibleName));
    if (tooltip) w->setToolTip(QString::fromLatin1(tooltip));
    controls_[index(c)] = w;
    return w;
  }
  void forgetRawText(core::Control c) { rawText_[index(c)].reset(); }
  static std::size_t index(core::Control c) {
    return static_cast<std::size_t>(c);
  }

  void onFindServers();
  void onServerTextChanged();
  void onLink();
  void onLoadFlash();
  void onReboot();
  void onHelp();
  void onExit();
  void onTimer2();
  // Runs a handler unless the program is ending, with Timer2's tick held.
  void handle(const std::function<void()>& handler);

  core::Program program_;
  std::unique_ptr<link::TickHold> tickHold_;
  std::array<QWidget*, core::kControlNames.size()> controls_{};
  // What the handlers last put into each text box, until the operator
  // edits it: the box shows it without NULs and with plain line breaks.
  std::array<std::optional<std::string>, core::kControlNames.size()> rawText_;
  bool settingText_ = false;
  bool quitting_ = false;

  QPushButton* cmdExit_ = nullptr;
  QGroupBox* frmResults_ = nullptr;
  QPlainTextEdit* txtResults_ = nullptr;
  QLineEdit* txtError_ = nullptr;
  QLineEdit* txtRev_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
  QGroupBox* frmCtlrAddr_ = nullptr;
  QPushButton* cmdLink_ = nullptr;
  QComboBox* combSrvrs_ = nullptr;
  QPushButton* cmdFindSrvrs_ = nullptr;
  QGroupBox* frm5258_ = nullptr;
  QPlainTextEdit* txtSvrResp_ = nullptr;
  QGroupBox* frmSetup_ = nullptr;
  QPushButton* cmdReboot_ = nullptr;
  QPushButton* cmdLdFlash_ = nullptr;
  QLineEdit* txtModel_ = nullptr;
  QLabel* lblLinkErr_ = nullptr;
  QLabel* imageKelvra_ = nullptr;
  QTimer* timer2_ = nullptr;

  MessageBoxHook messageBoxHook_;
  ChooseHook chooseHook_;
  HelpHook helpHook_;
};

}  // namespace gw::window
