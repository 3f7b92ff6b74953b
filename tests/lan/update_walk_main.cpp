// The demo's operator on a machine without a display: walks the whole
// update through the real window on the offscreen platform, printing the
// progress window after every click and saving a picture of the window.
// With --screen (a real, if virtual, display) the window's own message
// boxes open and are clicked, and the pictures are taken from the screen:
// one after every click, one of each box, and one while each flash step
// and the first search after an error keep the window waiting.
//
//   update-walk [--address A] [--screenshots DIR] [--screen]
#include <QApplication>
#include <QScreen>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "adapter/vxi11_library.h"
#include "link/system_clock.h"
#include "record/file_record.h"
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

// The library the window talks through, telling before the calls that keep
// the window waiting.
class WatchedLibrary : public gw::core::InstrumentLibrary {
 public:
  explicit WatchedLibrary(gw::core::InstrumentLibrary& inner) : inner_(inner) {}
  std::function<void(const std::string& call)> before;

  std::int32_t findVXIserver(std::int32_t index, std::string& b) override {
    if (index == 0) tell("search");
    return inner_.findVXIserver(index, b);
  }
  std::int16_t create_link(const std::string& name, std::int32_t a,
                           std::int32_t b, std::int32_t c,
                           std::int32_t& id) override {
    return inner_.create_link(name, a, b, c, id);
  }
  std::int16_t destroy_link(std::int32_t id) override {
    return inner_.destroy_link(id);
  }
  std::int16_t disconnectEth488() override { return inner_.disconnectEth488(); }
  std::int16_t interface_name(std::int32_t which, std::string& b) override {
    return inner_.interface_name(which, b);
  }
  std::int16_t device_write(std::int32_t id, std::int32_t flags,
                            const std::string& text) override {
    return inner_.device_write(id, flags, text);
  }
  std::int16_t device_read(std::int32_t id, std::int32_t flags, std::string& b,
                           std::int32_t& length, char term) override {
    return inner_.device_read(id, flags, b, length, term);
  }
  std::int16_t queryBusStatus(std::int32_t id, std::int32_t which,
                              std::int32_t& status) override {
    return inner_.queryBusStatus(id, which, status);
  }
  std::int16_t mac_address(std::int32_t mode, std::string& b) override {
    return inner_.mac_address(mode, b);
  }
  std::int16_t flash_file(std::int32_t area, const std::string& file) override {
    tell("flash-" + std::to_string(area));
    return inner_.flash_file(area, file);
  }
  std::int16_t flash_webservice(std::string& list) override {
    tell("web-pages");
    return inner_.flash_webservice(list);
  }
  std::int16_t commit_config() override { return inner_.commit_config(); }
  std::int16_t reboot() override { return inner_.reboot(); }
  std::int16_t check_image(std::int32_t area,
                           const std::string& fileName) override {
    return inner_.check_image(area, fileName);
  }
  std::int16_t check_webservice(const std::string& list) override {
    return inner_.check_webservice(list);
  }
  std::string statusText(std::int16_t status) override {
    return inner_.statusText(status);
  }

 private:
  void tell(const std::string& call) {
    if (before) before(call);
  }
  gw::core::InstrumentLibrary& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string address = "192.168.0.254";
  std::string shots;
  bool onScreen = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--address") && i + 1 < argc) {
      address = argv[++i];
    } else if (!std::strcmp(argv[i], "--screenshots") && i + 1 < argc) {
      shots = argv[++i];
    } else if (!std::strcmp(argv[i], "--screen")) {
      onScreen = true;
    } else {
      std::fprintf(stderr,
                   "usage: update-walk [--address A] [--screenshots DIR] "
                   "[--screen]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  gw::adapter::Vxi11Library vxi11;
  WatchedLibrary lib(vxi11);
  gw::link::SystemClock clock;
  gw::record::FileRecord updateRecord(gw::record::defaultFolder());
  gw::window::Frm1 window(lib, clock, updateRecord, "");
  window.show();
  gw::test::Operator op(window);

  int step = 0;
  // What the screen shows, as the operator sees it; without a screen, the
  // window drawn afresh.
  // Pictures taken while a click's handler runs carry that click's number.
  auto picture = [&](const std::string& what, int number) {
    if (shots.empty()) return;
    char name[96];
    std::snprintf(name, sizeof name, "/step-%02d-%s.png", number, what.c_str());
    const QString path = QString::fromStdString(shots + name);
    if (onScreen)
      QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    else
      window.grab().save(path);
  };
  auto record = [&](const std::string& what) {
    ++step;
    std::printf("step %d: %s\n", step, what.c_str());
    if (op.errorShown())
      std::printf("  error line: %s\n", op.shownError().c_str());
    printBox("Server Response", op.text(gw::core::Control::txtSvrResp));
    printBox("Progress Window", op.text(gw::core::Control::txtResults));
    picture(what, step);
    std::fflush(stdout);
  };
  if (onScreen) {
    op.answerOnScreen([&](const std::string& title) {
      std::string name = "box";
      for (char c : title)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      picture(name, step + 1);
    });
    // While a flash step or a search after an error holds the window.
    int searchPictured = -1;
    lib.before = [&](const std::string& call) {
      if (call != "search") return picture("during-" + call, step + 1);
      if (op.text(gw::core::Control::txtError).empty() ||
          searchPictured == step)
        return;
      searchPictured = step;
      picture("during-search", step + 1);
    };
  }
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
