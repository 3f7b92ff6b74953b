// gw_icons DIR: writes the program's own icon, as its window shows it, into
// DIR/16.png, DIR/32.png and DIR/48.png for the desktop's icon theme.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "window/artwork.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gw_icons DIR\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(".")) return 1;
  const QIcon icon = gw::window::applicationIcon();
  for (int size : {16, 32, 48}) {
    const QString path = dir.filePath(QString::number(size) + ".png");
    if (!icon.pixmap(size, size).save(path, "PNG")) {
      std::fprintf(stderr, "gw_icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
