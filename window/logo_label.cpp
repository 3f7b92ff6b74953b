/*
 * Draws the prepared image only while it fits the label, else falls back to QLabel.
 */
#include "window/logo_label.h"

#include <QPainter>

namespace gw::window {

void LogoLabel::paintEvent(QPaintEvent* event) {
  const QRect area = contentsRect();
  // At ratio 2, a 100x40 area needs a 200x80 image.
  if (!hasScaledContents() || shown_.isNull() ||
      shown_.size() != area.size() * devicePixelRatio()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.drawImage(area, shown_);
}

}  // namespace gw::window
