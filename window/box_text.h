// Texts between the handlers' 8-bit strings and what a box shows.  The
// library's buffers carry NULs that must not show, and the handlers break
// lines with CR LF where Qt's boxes use LF.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace gw::window {

// What a box shows for a handler's text: NULs dropped; in a multi-line box
// CR LF becomes one line break.
QString shownText(std::string_view text, bool multiLine);
// A box's text as the handlers read it: its line breaks back to CR LF.
std::string handlerText(const QString& shown, bool multiLine);

}  // namespace gw::window
