// A push button whose caption wraps onto several lines, as the window's
// narrow buttons need ("Prgm  Flash" in a button 49 pixels wide).
#pragma once

#include <QPushButton>

namespace gw::window {

class WrapButton : public QPushButton {
  Q_OBJECT

 public:
  WrapButton(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace gw::window
