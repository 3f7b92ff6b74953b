// gateway-update: the window on the instrument library.
//   gateway-update                 opens the window
//   gateway-update --render F.png  writes a picture of it and ends
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <string>
#include <string_view>

#include "adapter/vxi11_library.h"
#include "core/program_state.h"
#include "gw_version.h"
#include "link/system_clock.h"
#include "record/file_record.h"
#include "window/frm1.h"
#include "window/render.h"

namespace {

namespace release = gw::core::release;

// Installed, the guide lies in the data folder beside the program's; the
// build folder keeps the same layout, so both find it.
constexpr const char* kGuideFromProgram =
    "../share/gateway-update/help/index.html";

void printUsage() {
  std::printf(
      "Usage: gateway-update [--render FILE.png]\n"
      "Brings a Kelvra model %s LAN gateway up to firmware release %s,\n"
      "revision %s.\n"
      "\n"
      "  --render FILE.png  write a picture of the window and end\n"
      "  --help             this text\n"
      "  --version          the utility's version and the release it carries\n"
      "\n"
      "The release's image and web page files are read from the working\n"
      "folder.  The menu entry starts the utility in %s,\n"
      "where the release's files go.  Qt's own options (-platform, -style)\n"
      "are accepted as well.\n",
      std::string(release::kModel).c_str(),
      std::string(release::kFirmwareDate).c_str(),
      std::string(release::kRevision).c_str(), GW_RELEASE_DIR);
}

void printVersion() {
  std::printf("gateway-update %s\nfirmware release %s, revision %s\n",
              GW_VERSION, std::string(release::kFirmwareDate).c_str(),
              std::string(release::kRevision).c_str());
}

int usageError(const char* what) {
  std::fprintf(stderr,
               "gateway-update: %s\n"
               "Usage: gateway-update [--render FILE.png] (--help for more)\n",
               what);
  return 2;
}

// Qt's own options (with one dash or two), those that take a value and
// those that do not.
bool qtOption(std::string_view arg, bool& takesValue) {
  static constexpr std::string_view kWithValue[] = {
      "platform",        "platformpluginpath",
      "platformtheme",   "plugin",
      "qmljsdebugger",   "style",
      "stylesheet",      "session",
      "display",         "geometry",
      "title",           "name",
      "qwindowgeometry", "qwindowtitle",
      "qwindowicon",     "visual"};
  static constexpr std::string_view kFlags[] = {"reverse", "widgetcount",
                                                "nograb", "dograb", "sync"};
  if (arg.size() < 2 || arg[0] != '-') return false;
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  for (std::string_view o : kWithValue)
    if (arg == o) return takesValue = true;
  for (std::string_view o : kFlags)
    if (arg == o) return !(takesValue = false);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they need no display, and so does a
  // wrong command line.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool takesValue = false;
    if (arg == "--help" || arg == "-h") {
      printUsage();
      return 0;
    }
    if (arg == "--version") {
      printVersion();
      return 0;
    }
    if (arg == "--render" || qtOption(arg, takesValue)) {
      if (arg == "--render" || takesValue) {
        if (i + 1 >= argc)
          return usageError((std::string(arg) + " needs a value").c_str());
        ++i;
      }
      continue;
    }
    return usageError(
        ((arg.rfind("-", 0) == 0 ? "unknown option " : "unknown argument ") +
         std::string(arg))
            .c_str());
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("gateway-update");
  QApplication::setApplicationVersion(GW_VERSION);

  // Qt has taken its own options out; what is left is ours.
  const QStringList args = QApplication::arguments();
  bool render = false;
  QString renderPath;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args.at(i) == "--render") {
      if (i + 1 >= args.size()) return usageError("--render needs a file");
      render = true;
      renderPath = args.at(++i);
    } else {
      const std::string arg = args.at(i).toLocal8Bit().toStdString();
      return usageError(("unknown argument " + arg).c_str());
    }
  }

  gw::adapter::Vxi11Library library;
  gw::link::SystemClock clock;
  // Every captured identity goes to the update record in the user's state
  // folder before a flash step can reach the unit.
  gw::record::FileRecord record(gw::record::defaultFolder());
  gw::window::Frm1 window(library, clock, record, GW_DBLCLICK_HELP_PATH);
  window.program().helpGuidePath =
      QDir::cleanPath(
          QDir(QApplication::applicationDirPath()).filePath(kGuideFromProgram))
          .toLocal8Bit()
          .toStdString();
  // The library reads the release's files from the working folder.
  window.program().releaseFolder =
      QDir::currentPath().toLocal8Bit().toStdString();
  window.show();

  if (render) {
    QApplication::processEvents();
    if (!gw::window::renderWindowPng(window, renderPath)) {
      std::fprintf(stderr, "gateway-update: cannot write %s\n",
                   qPrintable(renderPath));
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
