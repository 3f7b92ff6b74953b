/*
 * Cuts a reply into successive reads, with the caller's position carrying over between them.
 */
#include "sim/services/read_piece.h"

#include <algorithm>

#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

Piece takePiece(const std::string& reply, std::size_t& pos,
                std::size_t requestSize, bool termCharSet, char termChar) {
  Piece piece;
  // pos must not be past the end, or this unsigned subtraction wraps.
  const std::size_t left = reply.size() - pos;
  std::size_t n = std::min(left, requestSize);
  if (termCharSet) {
    const std::size_t term = reply.find(termChar, pos);
    if (term != std::string::npos && term - pos < n) {
      // The terminator belongs to the piece: for "AB;CD" from 0 with ';', n is 3.
      n = term - pos + 1;
      piece.reason |= REASON_CHR;
    }
  }
  piece.data = reply.substr(pos, n);
  pos += n;
  if (pos == reply.size()) {
    piece.reason |= REASON_END;
    piece.end = true;
  } else if (!(piece.reason & REASON_CHR)) {
    piece.reason |= REASON_REQCNT;
  }
  return piece;
}

}  // namespace gw::sim::services
