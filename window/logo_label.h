// The logo's label: it holds the form's full-size bitmap, stretched over
// its area, and paints the copy drawn at the area's own size when it has
// one, instead of smoothing the bitmap down at every new size (which Qt
// hands to helper threads: a tenth of the window's start).
#pragma once

#include <QImage>
#include <QLabel>

namespace gw::window {

class LogoLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LogoLabel(QWidget* parent) : QLabel(parent) {}
  // The logo as drawn for the area, in device pixels.
  void setShown(QImage shown) { shown_ = std::move(shown); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage shown_;
};

}  // namespace gw::window
