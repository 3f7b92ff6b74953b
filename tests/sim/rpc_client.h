// A plain libtirpc client for one program on one loopback port (of
// 127.0.0.1 unless told another).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/proto/xdr_proc.h"

namespace gw::test {

class RpcClient {
 public:
  // `host`: IPv4, most significant byte first.
  RpcClient(std::uint16_t port, std::uint32_t program, std::uint32_t version,
            bool udp = false, std::uint32_t host = INADDR_LOOPBACK);
  ~RpcClient();
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  bool connected() const { return client_ != nullptr; }

  template <typename In, typename Out>
  clnt_stat call(std::uint32_t proc, bool_t (*inProc)(XDR*, In*), In* in,
                 bool_t (*outProc)(XDR*, Out*), Out* out,
                 int timeoutMs = 3000) {
    return callAny(proc, vxi11::proto::xdrProc(inProc), in,
                   vxi11::proto::xdrProc(outProc), out, timeoutMs);
  }
  // A procedure without arguments.
  template <typename Out>
  clnt_stat call(std::uint32_t proc, bool_t (*outProc)(XDR*, Out*), Out* out,
                 int timeoutMs = 3000) {
    return callAny(proc, vxi11::proto::xdrProc(xdr_void), nullptr,
                   vxi11::proto::xdrProc(outProc), out, timeoutMs);
  }
  clnt_stat callAny(std::uint32_t proc, xdrproc_t inProc, void* in,
                    xdrproc_t outProc, void* out, int timeoutMs = 3000);
  // The null procedure: answers when the server still serves this line.
  clnt_stat ping();
  // Sends `args` as the call's argument bytes, as they stand.
  clnt_stat callRaw(std::uint32_t proc, const std::vector<char>& args);
  // Frees what a call decoded into `out`.
  template <typename Out>
  void release(bool_t (*outProc)(XDR*, Out*), Out* out) {
    clnt_freeres(client_, vxi11::proto::xdrProc(outProc),
                 reinterpret_cast<char*>(out));
  }

 private:
  CLIENT* client_ = nullptr;
  int socket_ = RPC_ANYSOCK;
};

}  // namespace gw::test
