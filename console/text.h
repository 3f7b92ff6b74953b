// Texts from outside (the unit's replies, the update record) made safe to
// print: to a terminal, and inside a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace gw::console {

// Printable ASCII stays; every other byte becomes \xHH, so a reply can
// neither move the cursor nor send the terminal a command.
std::string printable(std::string_view text);

// The text as a JSON string, quotes included.  Bytes are Latin-1, as the
// window shows them; control characters are escaped.
std::string jsonString(std::string_view text);

}  // namespace gw::console
