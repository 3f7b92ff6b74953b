// gateway-update: the window on the instrument library.
//   gateway-update                 opens the window
//   gateway-update --render F.png  writes a picture of it and ends
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "adapter/vxi11_library.h"
#include "link/system_clock.h"
#include "window/frm1.h"
#include "window/render.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("gateway-update");

  const QStringList args = QApplication::arguments();
  const qsizetype renderAt = args.indexOf("--render");
  if (renderAt >= 0 && renderAt + 1 >= args.size()) {
    std::fprintf(stderr, "usage: gateway-update [--render FILE.png]\n");
    return 2;
  }

  gw::adapter::Vxi11Library library;
  gw::link::SystemClock clock;
  gw::window::Frm1 window(library, clock, GW_DBLCLICK_HELP_PATH);
  window.show();

  if (renderAt >= 0) {
    QApplication::processEvents();
    const QString path = args.at(renderAt + 1);
    if (!gw::window::renderWindowPng(window, path)) {
      std::fprintf(stderr, "gateway-update: cannot write %s\n",
                   qPrintable(path));
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
