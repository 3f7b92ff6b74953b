// The demo's operator on a machine without a display: walks the whole
// update through the real window on the offscreen platform, printing the
// progress window after every click and saving a picture of the window.
//
//   update-walk [--address A] [--screenshots DIR]
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter/vxi11_library.h"
#include "link/system_clock.h"
#include "tests/lan/operator_script.h"
#include "window/frm1.h"

namespace {

// The progress window's lines, indented, CR LF as plain line breaks.
void printBox(const std::string& title, const std::string& text) {
  std::printf("  %s:\n", title.c_str());
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      std::printf("    | %s\n", line.c_str());
      line.clear();
    } else if (c != '\0') {
      line += c;
    }
  }
  std::printf("    | %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "192.168.0.254";
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--address") && i + 1 < argc) {
      address = argv[++i];
    } else if (!std::strcmp(argv[i], "--screenshots") && i + 1 < argc) {
      shots = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: update-walk [--address A] [--screenshots DIR]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  gw::adapter::Vxi11Library lib;
  gw::link::SystemClock clock;
  gw::window::Frm1 window(lib, clock, "");
  window.show();
  gw::test::Operator op(window);

  int step = 0;
  auto record = [&](const std::string& what) {
    ++step;
    std::printf("step %d: %s\n", step, what.c_str());
    if (op.errorShown())
      std::printf("  error line: %s\n", op.shownError().c_str());
    printBox("Server Response", op.text(gw::core::Control::txtSvrResp));
    printBox("Progress Window", op.text(gw::core::Control::txtResults));
    if (!shots.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "/step-%02d-%s.png", step, what.c_str());
      window.grab().save(QString::fromStdString(shots + name));
    }
    std::fflush(stdout);
  };
  // A Find Server that still finds nothing while the unit reboots is not
  // worth a step of its own.
  op.afterStep = [&](const std::string& what) {
    if (what == "cmdFindSrvrs" &&
        op.text(gw::core::Control::combSrvrs) != address)
      return;
    record(what);
  };
  record("start");
  const std::string failure = gw::test::walkUpdate(op, address, 60.0);
  if (!failure.empty()) {
    std::printf("The update did not complete: %s\n", failure.c_str());
    return 1;
  }
  std::printf("The update is complete and verified.\n");
  return 0;
}
