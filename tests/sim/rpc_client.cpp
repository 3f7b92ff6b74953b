/*
 * Wraps one libtirpc client handle for the tests: the constructor opens it over UDP or TCP, every
 * call funnels through `callAny`, and the destructor gives it back. A failed open leaves the
 * handle null, which later calls report as a send error.
 */
#include "rpc_client.h"

#include <arpa/inet.h>

namespace gw::test {
namespace {

struct RawArgs {
  const std::vector<char>* bytes;
};

bool_t xdrRawArgs(XDR* xdrs, void* p) {
  const auto* raw = static_cast<RawArgs*>(p);
  // Nothing to put, and `data()` of an empty vector may be null.
  if (raw->bytes->empty()) return TRUE;
  // Puts the bare bytes with no count or padding, so a test can send arguments that do not decode.
  return XDR_PUTBYTES(xdrs, const_cast<char*>(raw->bytes->data()),
                      static_cast<u_int>(raw->bytes->size()));
}

}  // namespace

RpcClient::RpcClient(std::uint16_t port, std::uint32_t program,
                     std::uint32_t version, bool udp, std::uint32_t host) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host);
  if (udp) {
    // Over UDP, an unanswered request is sent again every 200 ms until the call's own timeout.
    timeval wait{0, 200000};
    client_ = clntudp_create(&addr, program, version, wait, &socket_);
  } else {
    client_ = clnttcp_create(&addr, program, version, &socket_, 0, 0);
  }
}

RpcClient::~RpcClient() {
  if (client_) clnt_destroy(client_);
}

clnt_stat RpcClient::callAny(std::uint32_t proc, xdrproc_t inProc, void* in,
                             xdrproc_t outProc, void* out, int timeoutMs) {
  if (!client_) return RPC_CANTSEND;
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return clnt_call(client_, proc, inProc, static_cast<char*>(in), outProc,
                   static_cast<char*>(out), timeout);
}

clnt_stat RpcClient::ping() {
  const xdrproc_t none = vxi11::proto::xdrProc(xdr_void);
  return callAny(0, none, nullptr, none, nullptr);
}

clnt_stat RpcClient::callRaw(std::uint32_t proc,
                             const std::vector<char>& args) {
  RawArgs raw{&args};
  return callAny(proc, vxi11::proto::xdrProc(xdrRawArgs), &raw,
                 vxi11::proto::xdrProc(xdr_void), nullptr);
}

}  // namespace gw::test
