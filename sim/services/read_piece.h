// One read's piece of a reply: as much as the read asks for, up to the
// termination character when it names one, with the reasons the read
// ended.
#pragma once

#include <cstddef>
#include <string>

namespace gw::sim::services {

struct Piece {
  std::string data;
  int reason = 0;    // REASON_REQCNT, REASON_CHR, REASON_END
  bool end = false;  // the reply is read to its end
};

// The next piece of `reply` from `pos`, which moves past it.
Piece takePiece(const std::string& reply, std::size_t& pos,
                std::size_t requestSize, bool termCharSet, char termChar);

}  // namespace gw::sim::services
