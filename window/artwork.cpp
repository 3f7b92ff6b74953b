#include "window/artwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace gw::window {
namespace {

const QColor kNavy(18, 52, 96);
const QColor kTeal(0, 150, 160);
const QColor kAmber(255, 186, 40);

// A chip with an arrow going into it: firmware going into a unit.
QImage iconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 48.0, size / 48.0);

  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(1, 1, 46, 46), 8, 8);

  // Chip body with pins on both sides.
  p.setBrush(kTeal);
  p.drawRect(QRectF(12, 22, 24, 18));
  p.setBrush(Qt::white);
  for (int i = 0; i < 3; ++i) {
    p.drawRect(QRectF(7, 25 + i * 5, 5, 2.5));
    p.drawRect(QRectF(36, 25 + i * 5, 5, 2.5));
  }

  // Arrow down into the chip.
  QPainterPath arrow;
  arrow.moveTo(20, 5);
  arrow.lineTo(28, 5);
  arrow.lineTo(28, 14);
  arrow.lineTo(34, 14);
  arrow.lineTo(24, 26);
  arrow.lineTo(14, 14);
  arrow.lineTo(20, 14);
  arrow.closeSubpath();
  p.setBrush(kAmber);
  p.drawPath(arrow);
  return image;
}

}  // namespace

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48})
    icon.addPixmap(QPixmap::fromImage(iconImage(size)));
  return icon;
}

QImage logoImage(QSize size) {
  // 32-bit, which the painter fills without converting each span.
  QImage image(size, QImage::Format_RGB32);
  // The sky, white at the top to a pale blue at the bottom, a row at a
  // time: a gradient brush over the whole picture sets Qt's painter
  // filling on helper threads.
  for (int y = 0; y < size.height(); ++y) {
    const double t = size.height() > 1 ? double(y) / (size.height() - 1) : 0;
    const QRgb row = qRgb(255 - int(33 * t + 0.5), 255 - int(23 * t + 0.5),
                          255 - int(13 * t + 0.5));
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(line, line + size.width(), row);
  }
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Drawn in the logo's own 847 by 275 units at the size it is shown:
  // drawing it whole and scaling it down cost a tenth of the window's start.
  p.scale(size.width() / double(kLogoSize.width()),
          size.height() / double(kLogoSize.height()));

  // Emblem: a hexagon holding a stylised K made of two strokes.
  QPainterPath hexagon;
  const QPointF c(140, 137);
  const double r = 110;
  for (int i = 0; i < 6; ++i) {
    const double a = (60.0 * i - 30.0) * 3.14159265358979 / 180.0;
    const QPointF corner(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    i == 0 ? hexagon.moveTo(corner) : hexagon.lineTo(corner);
  }
  hexagon.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawPath(hexagon);
  p.setPen(QPen(Qt::white, 26, Qt::SolidLine, Qt::SquareCap));
  p.drawLine(QPointF(105, 72), QPointF(105, 202));
  p.setPen(QPen(kAmber, 26, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolyline(
      QPolygonF({QPointF(182, 72), QPointF(122, 137), QPointF(182, 202)}));

  // Word mark.
  QFont big({"Liberation Sans", "Nimbus Sans", "DejaVu Sans"}, 10, QFont::Bold);
  big.setPixelSize(120);
  p.setFont(big);
  p.setPen(kNavy);
  p.drawText(QRectF(275, 20, 560, 150), Qt::AlignLeft | Qt::AlignBottom,
             "Kelvra");
  QFont small = big;
  small.setPixelSize(46);
  small.setWeight(QFont::Normal);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 9);
  p.setFont(small);
  p.setPen(kTeal);
  p.drawText(QRectF(282, 170, 560, 70), Qt::AlignLeft | Qt::AlignTop,
             "ELECTRONICS");
  p.fillRect(QRectF(282, 160, 520, 5), kAmber);
  return image;
}

QImage enlarged(const QImage& image, QSize size) {
  // 32-bit, as a pixmap keeps it, so that making the pixmap converts
  // nothing either.
  const QImage from = image.convertToFormat(QImage::Format_RGB32);
  QImage to(size, QImage::Format_RGB32);
  if (from.isNull() || to.isNull()) return to;
  std::vector<int> column(static_cast<std::size_t>(size.width()));
  for (int x = 0; x < size.width(); ++x)
    column[static_cast<std::size_t>(x)] = x * from.width() / size.width();
  const std::size_t rowBytes =
      sizeof(QRgb) * static_cast<std::size_t>(size.width());
  for (int y = 0, last = -1; y < size.height(); ++y) {
    const int source = y * from.height() / size.height();
    auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
    if (source == last) {
      // The same source row as the line above: the same line.
      std::memcpy(out, to.constScanLine(y - 1), rowBytes);
      continue;
    }
    const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(source));
    for (int x = 0; x < size.width(); ++x)
      out[x] = in[column[static_cast<std::size_t>(x)]];
    last = source;
  }
  return to;
}

}  // namespace gw::window
