/*
 * Converts between handler bytes and box text, one Latin-1 character per byte; NULs dropped for
 * showing are not put back on the return trip.
 */
#include "window/box_text.h"

namespace gw::window {

QString shownText(std::string_view text, bool multiLine) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') continue;
    // A CR with no LF right after it is kept.
    if (multiLine && text[i] == '\r' && i + 1 < text.size() &&
        text[i + 1] == '\n')
      continue;
    kept += text[i];
  }
  // The library's texts are 8-bit; Latin-1 keeps every byte as it came.
  return QString::fromLatin1(kept.data(), static_cast<qsizetype>(kept.size()));
}

std::string handlerText(const QString& shown, bool multiLine) {
  const QByteArray bytes = shown.toLatin1();
  std::string out;
  out.reserve(static_cast<std::size_t>(bytes.size()));
  for (char c : bytes) {
    // "a\nb" goes back as "a\r\nb".
    if (multiLine && c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace gw::window
