// The window's floor: a bare Qt Widgets program that shows an empty window
// of the utility's size and writes a picture of it, as
// `gateway-update --render` does.
//   bare_window --render FILE.png
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3 || args.at(1) != "--render") {
    std::fprintf(stderr, "usage: bare_window --render FILE.png\n");
    return 2;
  }
  QWidget window;
  window.setWindowTitle("Gateway Firmware Update");
  // The utility's window: 8550 by 6510 twips at 15 a pixel.
  window.setFixedSize(570, 434);
  window.show();
  QApplication::processEvents();
  return window.grab().save(args.at(2), "PNG") ? 0 : 1;
}
