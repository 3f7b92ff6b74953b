// rpcgen's and libtirpc's XDR routines as the one generic routine type that
// libtirpc's calls take.
#pragma once

#include <rpc/rpc.h>

namespace vxi11::proto {

// Through void(*)(): a direct cast between function types with other
// arguments draws -Wcast-function-type, and the argument type stays checked
// up to this point.
template <typename T>
xdrproc_t xdrProc(bool_t (*routine)(XDR*, T*)) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// xdr_void takes no arguments at all.
inline xdrproc_t xdrProc(bool_t (*routine)()) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

}  // namespace vxi11::proto
