// The window's floor with text: the bare window of bare_window.cpp and one
// label in the utility's window font, so that the fonts are found, loaded
// and drawn as in any window with words in it, and nothing else.
//   text_window --render FILE.png
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3 || args.at(1) != "--render") {
    std::fprintf(stderr, "usage: text_window --render FILE.png\n");
    return 2;
  }
  QWidget window;
  window.setWindowTitle("Gateway Firmware Update");
  // The utility's window: 8550 by 6510 twips at 15 a pixel.
  window.setFixedSize(570, 434);
  // The utility's window font (window/frm1.cpp, sansSerif(8.25, false)).
  QFont font(QStringList{"MS Sans Serif", "Liberation Sans", "Nimbus Sans",
                         "Arimo", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  window.setFont(font);
  QLabel label("Press Find Server to look for the unit on the LAN.", &window);
  label.move(16, 16);
  window.show();
  QApplication::processEvents();
  return window.grab().save(args.at(2), "PNG") ? 0 : 1;
}
