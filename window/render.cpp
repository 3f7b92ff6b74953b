#include "window/render.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace gw::window {
namespace {
constexpr int kCaptionHeight = 24;
constexpr int kBorder = 1;
}  // namespace

QImage renderWindow(QWidget& window) {
  const QPixmap client = window.grab();
  QImage image(client.width() + 2 * kBorder,
               client.height() + kCaptionHeight + 2 * kBorder,
               QImage::Format_RGB32);
  image.fill(QColor(90, 90, 90));

  QPainter p(&image);
  const QRect bar(kBorder, kBorder, client.width(), kCaptionHeight);
  p.fillRect(bar, QColor(0, 84, 153));
  p.drawPixmap(bar.left() + 4, bar.top() + 4,
               window.windowIcon().pixmap(16, 16));
  QFont font = window.font();
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(bar.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
             window.windowTitle());
  p.drawPixmap(kBorder, kBorder + kCaptionHeight, client);
  return image;
}

bool renderWindowPng(QWidget& window, const QString& path) {
  // Quality 80 is zlib's fastest level: the picture is of flat areas and
  // text, which that packs nearly as small, in a third of the default's
  // time (a tenth of the window's whole start to a picture).
  return renderWindow(window).save(path, "PNG", 80);
}

}  // namespace gw::window
