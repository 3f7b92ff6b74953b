#include "window/help_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>

namespace gw::window {
namespace {

QString local(const std::string& text) {
  return QString::fromLocal8Bit(text.data(),
                                static_cast<qsizetype>(text.size()));
}

std::string local(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

// The MimeType key of a desktop entry, its types separated by ';'.
QStringList declaredTypes(const QString& desktopFile) {
  QFile file(desktopFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.startsWith("MimeType="))
      return QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
  }
  return {};
}

}  // namespace

bool DesktopHelpPlaces::isFile(const std::string& path) const {
  return QFileInfo(local(path)).isFile();
}

// The applications that xdg-open chooses among are the desktop entries of
// the XDG data folders; one that lists the file's type (or an alias of it,
// as compiled help files have several names) can show the file.
bool DesktopHelpPlaces::hasViewerFor(const std::string& path) const {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(local(path));
  if (!type.isValid() || type.isDefault()) return false;
  QStringList names = type.aliases();
  names.append(type.name());
  for (const QString& folder : QStandardPaths::standardLocations(
           QStandardPaths::ApplicationsLocation)) {
    QDirIterator entries(folder, {"*.desktop"}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
      for (const QString& declared : declaredTypes(entries.next()))
        if (names.contains(declared)) return true;
  }
  return false;
}

std::string DesktopHelpPlaces::programFolder() const {
  return local(QCoreApplication::applicationDirPath());
}

std::string DesktopHelpPlaces::workingFolder() const {
  return local(QDir::currentPath());
}

}  // namespace gw::window
