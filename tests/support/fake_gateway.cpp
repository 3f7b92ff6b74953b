/*
 * Runs a VXI-11 gateway inside the test process, with a port mapper, a core channel and an abort
 * channel served by one thread in a poll loop. run() collects whole RPC records and hands them to
 * serve(), which picks the service by program number and answers through send(). A call that
 * cannot be answered yet stays in `deferred` until a lock is freed, an abort ends it or its time
 * runs out. The loop holds the mutex except while it polls, and the public methods take the same
 * mutex to read the state or prepare service requests.
 */
#include "tests/support/fake_gateway.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "vxi11/proto/deadline.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/proto/unique_fd.h"
#include "vxi11/proto/wire_enum.h"
#include "vxi11/proto/xdr_proc.h"
#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using vxi11::proto::Clock;
using vxi11::proto::UniqueFd;
using vxi11::proto::xdrProc;
using Bytes = std::vector<char>;

// Caps how long a deferred call waits, whatever timeout the client sent: 60000 ms becomes 10000
// ms.
constexpr unsigned kMaxWaitMs = 10000;
constexpr std::uint32_t kMaxRecvSize = 1024;

// The port is left at zero, so the system picks a free one and portOf() reads it back. Returns an
// empty descriptor when bind or listen fails. The socket is non-blocking, so an accept whose
// client has gone cannot stall the loop.
UniqueFd listenOn(const std::string& address) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(fd.get(), 16) != 0)
    return UniqueFd();
  return fd;
}

std::uint16_t portOf(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// A reply record to `xid`: accepted with `stat`, and the results encoded
// by `proc` when it is SUCCESS.
Bytes replyRecord(std::uint32_t xid, xdrproc_t proc, void* result,
                  accept_stat stat = SUCCESS) {
  rpc_msg msg{};
  msg.rm_xid = xid;
  msg.rm_direction = REPLY;
  msg.rm_reply.rp_stat = MSG_ACCEPTED;
  msg.acpted_rply.ar_verf = _null_auth;
  msg.acpted_rply.ar_stat = stat;
  msg.acpted_rply.ar_results.where = static_cast<char*>(result);
  msg.acpted_rply.ar_results.proc = proc != nullptr ? proc : xdrProc(xdr_void);
  // Room for the results plus 64 bytes for the reply header, which takes 24 with a null verifier.
  // The first 4 bytes of `out` are kept for the record mark. A Device_Error reply thus encodes to
  // 28 bytes and makes a record of 32.
  const std::size_t size =
      (proc != nullptr ? xdr_sizeof(proc, result) : 0) + 64;
  Bytes out(4 + size);
  XDR x;
  xdrmem_create(&x, out.data() + 4, static_cast<u_int>(size), XDR_ENCODE);
  const bool ok = xdr_replymsg(&x, &msg);
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  out.resize(4 + used);
  vxi11::proto::putRecordMark(out.data(), used);
  return out;
}

Bytes errorReply(std::uint32_t xid, int error) {
  Device_Error e{error};
  return replyRecord(xid, xdrProc(xdr_Device_Error), &e);
}

}  // namespace

struct FakeGateway::Impl {
  struct Conn {
    UniqueFd fd;
    vxi11::proto::RecordReader records;
    Bytes out;
    bool abortChannel = false;
  };
  struct LinkState {
    int conn = 0;
    std::string device;
    std::string reply;
    bool hasReply = false;
    std::vector<char> srqHandle;
    bool srqEnabled = false;
  };
  // A call answered later: at `due` with `late`, or earlier by an abort or
  // (a lock wait) when the lock is free.
  struct Deferred {
    int conn = 0;
    int lid = 0;
    bool io = false;         // a read or write an abort ends
    std::string lockDevice;  // a lock wait on this device
    Bytes record;            // the call, served again for a lock wait
    Clock::time_point due;
    // Runs after the call that made it has returned, so it must hold copies, such as the xid, and
    // no references to that call's locals.
    std::function<Bytes(int)> answer;  // the reply with this error code
    int late = VXI11_IO_TIMEOUT;
  };

  Setup setup;
  UniqueFd pm, core, abortListen, wake;
  // A bound port that does not listen, for an abort channel that refuses.
  UniqueFd refusing;
  std::uint16_t abortPort = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // Guards the fields below, which the loop thread changes and the public methods read from other
  // threads. Mutable so that const methods can lock it.
  mutable std::mutex m;
  std::map<int, Conn> conns;
  int nextConn = 1;
  std::map<int, LinkState> links;
  int nextLid = 1;
  std::map<std::string, int> lockOwner;
  std::vector<Deferred> deferred;
  std::map<std::string, int> counts;
  std::vector<std::uint8_t> commands;
  int addressed = -1;
  // Shared so that fireSrq() can keep the socket open while it writes without the mutex, even if
  // the client destroys the channel meanwhile.
  std::shared_ptr<UniqueFd> intr;
  sockaddr_in intrTarget{};
  std::uint32_t intrXid = 1;

  void run();
  void accept(int listenFd, bool abortChannel);
  void serve(int id, const Bytes& record);
  void serveCore(int id, std::uint32_t xid, std::uint32_t proc, XDR* x,
                 const Bytes& record);
  void serveAbort(int id, std::uint32_t xid, XDR* x);
  void send(int id, const Bytes& bytes);
  void closeConn(int id);
  void releaseLock(const std::string& device, int lid);
  // Whether `lid` may use its device now; a lock held by another link.
  bool lockedAgainst(int lid) const;
};

FakeGateway::FakeGateway(Setup setup) : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.setup = std::move(setup);
  i.pm = listenOn(i.setup.address);
  i.core = listenOn(i.setup.address);
  // Binding without listening reserves the port while a connect to it is refused. abortListen then
  // stays empty, and run() gives poll -1 in its place.
  if (i.setup.abort == Abort::Refuses) {
    i.refusing.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, i.setup.address.c_str(), &sa.sin_addr);
    bind(i.refusing.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    i.abortPort = portOf(i.refusing.get());
  } else {
    i.abortListen = listenOn(i.setup.address);
    i.abortPort = portOf(i.abortListen.get());
  }
  i.wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  portmapPort_ = portOf(i.pm.get());
  i.thread = std::thread([&i] { i.run(); });
}

FakeGateway::~FakeGateway() {
  // The flag is set before the wake-up, since poll may be sleeping without a timeout and the loop
  // tests the flag once per round. The join must finish before Impl and its sockets are destroyed.
  impl_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n =
      ::write(impl_->wake.get(), &one, sizeof one);
  impl_->thread.join();
}

void FakeGateway::Impl::accept(int listenFd, bool abortChannel) {
  UniqueFd fd(
      accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return;
  const int on = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Conn c;
  c.fd = std::move(fd);
  c.abortChannel = abortChannel;
  conns[nextConn++] = std::move(c);
}

// Queues the bytes behind any unsent ones and writes as much as the socket takes. What is left
// goes out when run() sees POLLOUT and calls again with no new bytes. An answer for a connection
// that has closed is dropped. MSG_NOSIGNAL turns a write to a closed peer into an error instead of
// a signal that would end the test process.
void FakeGateway::Impl::send(int id, const Bytes& bytes) {
  auto it = conns.find(id);
  if (it == conns.end()) return;
  Conn& c = it->second;
  c.out.insert(c.out.end(), bytes.begin(), bytes.end());
  while (!c.out.empty()) {
    const ssize_t n =
        ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
}

void FakeGateway::Impl::releaseLock(const std::string& device, int lid) {
  auto it = lockOwner.find(device);
  if (it == lockOwner.end() || it->second != lid) return;
  lockOwner.erase(it);
  // The waiters ask again, in order.
  std::vector<Deferred> waiting;
  // Takes the waiters out before serving them, because serve() can add to `deferred` again. With
  // two device_lock calls waiting, the first gets the lock and the second finds it held and goes
  // back to waiting.
  for (auto d = deferred.begin(); d != deferred.end();) {
    if (d->lockDevice == device) {
      waiting.push_back(std::move(*d));
      d = deferred.erase(d);
    } else {
      ++d;
    }
  }
  for (Deferred& d : waiting) serve(d.conn, d.record);
}

bool FakeGateway::Impl::lockedAgainst(int lid) const {
  const auto link = links.find(lid);
  if (link == links.end()) return false;
  const auto owner = lockOwner.find(link->second.device);
  return owner != lockOwner.end() && owner->second != lid;
}

void FakeGateway::Impl::closeConn(int id) {
  for (auto it = links.begin(); it != links.end();) {
    if (it->second.conn == id) {
      releaseLock(it->second.device, it->first);
      it = links.erase(it);
    } else {
      ++it;
    }
  }
  // Comes after the links, because releasing a lock can defer another waiting call of this same
  // connection again.
  std::erase_if(deferred, [id](const Deferred& d) { return d.conn == id; });
  conns.erase(id);
}

void FakeGateway::Impl::serve(int id, const Bytes& record) {
  char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
  rpc_msg msg{};
  msg.rm_call.cb_cred.oa_base = cred;
  msg.rm_call.cb_verf.oa_base = verf;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(record.data()),
                static_cast<u_int>(record.size()), XDR_DECODE);
  if (xdr_callmsg(&x, &msg) &&
      vxi11::proto::wireValue(msg.rm_direction) == CALL) {
    const std::uint32_t xid = msg.rm_xid;
    if (msg.rm_call.cb_prog == PM_PROG) {
      pm_mapping q{};
      xdr_pm_mapping(&x, &q);
      // Port 0 is the port mapper's answer for a program that is not registered. Only the core
      // program has a port here; the abort port is told in the create_link reply.
      u_int port = q.prog == DEVICE_CORE ? portOf(core.get()) : 0;
      send(id, replyRecord(xid, xdrProc(xdr_u_int), &port));
    } else if (msg.rm_call.cb_prog == DEVICE_CORE) {
      serveCore(id, xid, msg.rm_call.cb_proc, &x, record);
    } else if (msg.rm_call.cb_prog == DEVICE_ASYNC) {
      serveAbort(id, xid, &x);
    } else {
      send(id, replyRecord(xid, nullptr, nullptr, PROG_UNAVAIL));
    }
  }
  xdr_destroy(&x);
}

void FakeGateway::Impl::serveAbort(int id, std::uint32_t xid, XDR* x) {
  ++counts["device_abort"];
  // The abort is already counted at this point, so a test can see it arrive though it gets no
  // answer.
  if (setup.abort == Abort::Silent) return;
  Device_Link lid = 0;
  xdr_Device_Link(x, &lid);
  std::vector<Deferred> ended;
  for (auto d = deferred.begin(); d != deferred.end();) {
    // Ends only reads and writes; a lock wait of the same link stays. The abort comes over another
    // connection, so links are matched by id alone.
    if (d->io && d->lid == lid) {
      ended.push_back(std::move(*d));
      d = deferred.erase(d);
    } else {
      ++d;
    }
  }
  for (Deferred& d : ended) {
    ++counts["aborted_io"];
    send(d.conn, d.answer(VXI11_ABORT));
  }
  send(id, errorReply(xid, links.count(lid) ? 0 : VXI11_INVALID_LINK));
}

void FakeGateway::Impl::serveCore(int id, std::uint32_t xid, std::uint32_t proc,
                                  XDR* x, const Bytes& record) {
  const auto now = Clock::now();
  // Puts the call aside with its due time. run() answers it with `late` when that time comes,
  // unless an abort, a freed lock or the closing of the connection removes it first. The whole
  // record is kept so that a lock wait can be served again from the start.
  const auto defer =
      [&](int lid, bool io, unsigned waitMs, std::function<Bytes(int)> answer,
          const std::string& lockDevice = {}, int late = VXI11_IO_TIMEOUT) {
        Deferred d;
        d.conn = id;
        d.lid = lid;
        d.io = io;
        d.lockDevice = lockDevice;
        d.record = record;
        d.due = now + std::chrono::milliseconds(std::min(waitMs, kMaxWaitMs));
        d.answer = std::move(answer);
        d.late = late;
        deferred.push_back(std::move(d));
      };
  if (setup.mute && proc != CORE_CREATE_LINK) {
    ++counts["unanswered"];
    return;
  }
  // A link is usable only over the connection that created it; from another one its id counts as
  // invalid.
  const auto own = [&](int lid) {
    const auto it = links.find(lid);
    return it != links.end() && it->second.conn == id ? &it->second : nullptr;
  };
  switch (proc) {
    case CORE_CREATE_LINK: {
      ++counts["create_link"];
      Create_LinkParms p{};
      xdr_Create_LinkParms(x, &p);
      Create_LinkResp r{};
      r.lid = nextLid++;
      r.abortPort = abortPort;
      r.maxRecvSize = kMaxRecvSize;
      LinkState link;
      link.conn = id;
      link.device = p.device != nullptr ? p.device : "";
      links[r.lid] = link;
      xdr_free(xdrProc(xdr_Create_LinkParms), reinterpret_cast<char*>(&p));
      send(id, replyRecord(xid, xdrProc(xdr_Create_LinkResp), &r));
      return;
    }
    case CORE_DEVICE_WRITE: {
      Device_WriteParms p{};
      xdr_Device_WriteParms(x, &p);
      const int lid = p.lid;
      const std::string data(p.data.data_val ? p.data.data_val : "",
                             p.data.data_len);
      const unsigned io = p.io_timeout, lock = p.lock_timeout;
      const bool waitLock = p.flags & VXI11_FLAG_WAITLOCK;
      xdr_free(xdrProc(xdr_Device_WriteParms), reinterpret_cast<char*>(&p));
      LinkState* link = own(lid);
      const auto answer = [xid](int error, u_int size = 0) {
        Device_WriteResp r{error, size};
        return replyRecord(xid, xdrProc(xdr_Device_WriteResp), &r);
      };
      if (link == nullptr) return send(id, answer(VXI11_INVALID_LINK));
      // Without the wait flag, or with a zero lock timeout, the refusal goes out at once.
      // Otherwise the call waits for the lock and is refused with the same code when the time is
      // up.
      if (lockedAgainst(lid)) {
        if (!waitLock || lock == 0)
          return send(id, answer(VXI11_DEVICE_LOCKED));
        return defer(
            lid, false, lock, [answer](int e) { return answer(e); },
            link->device, VXI11_DEVICE_LOCKED);
      }
      // Counted only past the lock check, so a write that waited and is served again counts once.
      ++counts["device_write"];
      if (setup.silentWrites.count(link->device))
        return defer(lid, true, io, [answer](int e) { return answer(e); });
      const std::size_t taken =
          std::min<std::size_t>(data.size(), kMaxRecvSize);
      // A write of "abc" to gpib0 makes the reply "gpib0:abc" and replaces any unread one. At most
      // 1024 bytes are taken, so for 1500 bytes the answer reports 1024.
      link->reply = link->device + ":" + data.substr(0, taken);
      link->hasReply = true;
      return send(id, answer(0, static_cast<u_int>(taken)));
    }
    case CORE_DEVICE_READ: {
      Device_ReadParms p{};
      xdr_Device_ReadParms(x, &p);
      LinkState* link = own(p.lid);
      const auto answer = [xid](int error, int reason = 0,
                                std::string piece = {}) {
        Device_ReadResp r{};
        r.error = error;
        r.reason = reason;
        r.data.data_len = static_cast<u_int>(piece.size());
        r.data.data_val = piece.data();
        return replyRecord(xid, xdrProc(xdr_Device_ReadResp), &r);
      };
      if (link == nullptr) return send(id, answer(VXI11_INVALID_LINK));
      if (lockedAgainst(p.lid)) {
        if (!(p.flags & VXI11_FLAG_WAITLOCK) || p.lock_timeout == 0)
          return send(id, answer(VXI11_DEVICE_LOCKED));
        return defer(
            p.lid, false, p.lock_timeout, [answer](int e) { return answer(e); },
            link->device, VXI11_DEVICE_LOCKED);
      }
      ++counts["device_read"];
      // A read with no reply ready is treated like one on a silent device: it stays open until its
      // I/O timeout or an abort, and a later write does not complete it.
      if (setup.silentReads.count(link->device) || !link->hasReply)
        return defer(p.lid, true, p.io_timeout,
                     [answer](int e) { return answer(e); });
      const std::size_t n =
          std::min<std::size_t>(link->reply.size(), p.requestSize);
      std::string piece = link->reply.substr(0, n);
      link->reply.erase(0, n);
      // With "gpib0:abc" ready and a request size of 4, three reads give "gpib", "0:ab" and "c".
      // The first two end with REASON_REQCNT and the last with REASON_END, which also applies when
      // the request size matches the rest exactly.
      int reason = REASON_REQCNT;
      if (link->reply.empty()) {
        link->hasReply = false;
        reason = REASON_END;
      }
      return send(id, answer(0, reason, piece));
    }
    case CORE_DEVICE_READSTB: {
      ++counts["device_readstb"];
      Device_GenericParms p{};
      xdr_Device_GenericParms(x, &p);
      Device_ReadStbResp r{};
      r.error = own(p.lid) ? 0 : VXI11_INVALID_LINK;
      // Makes the status byte depend on the link: link 3 gives 0x43. Only the low four bits are
      // used, so link 17 gives 0x41, as link 1 does.
      r.stb = static_cast<u_char>(0x40 | (p.lid & 0x0F));
      return send(id, replyRecord(xid, xdrProc(xdr_Device_ReadStbResp), &r));
    }
    case CORE_DEVICE_TRIGGER:
    case CORE_DEVICE_CLEAR:
    case CORE_DEVICE_REMOTE:
    case CORE_DEVICE_LOCAL: {
      // Indexed by the distance from CORE_DEVICE_TRIGGER, so the names must follow the order of
      // the four consecutive procedure numbers.
      static const char* const kNames[] = {"device_trigger", "device_clear",
                                           "device_remote", "device_local"};
      ++counts[kNames[proc - CORE_DEVICE_TRIGGER]];
      Device_GenericParms p{};
      xdr_Device_GenericParms(x, &p);
      int error = own(p.lid) ? 0 : VXI11_INVALID_LINK;
      if (error == 0 && lockedAgainst(p.lid)) error = VXI11_DEVICE_LOCKED;
      return send(id, errorReply(xid, error));
    }
    case CORE_DEVICE_LOCK: {
      Device_LockParms p{};
      xdr_Device_LockParms(x, &p);
      LinkState* link = own(p.lid);
      if (link == nullptr) return send(id, errorReply(xid, VXI11_INVALID_LINK));
      // Also true for the link that already holds the lock, so locking twice succeeds and one
      // unlock frees it.
      if (!lockedAgainst(p.lid)) {
        ++counts["device_lock"];
        lockOwner[link->device] = p.lid;
        return send(id, errorReply(xid, 0));
      }
      if (!(p.flags & VXI11_FLAG_WAITLOCK) || p.lock_timeout == 0)
        return send(id, errorReply(xid, VXI11_DEVICE_LOCKED));
      return defer(
          p.lid, false, p.lock_timeout,
          [xid](int e) { return errorReply(xid, e); }, link->device,
          VXI11_DEVICE_LOCKED);
    }
    case CORE_DEVICE_UNLOCK: {
      ++counts["device_unlock"];
      Device_Link lid = 0;
      xdr_Device_Link(x, &lid);
      LinkState* link = own(lid);
      if (link == nullptr) return send(id, errorReply(xid, VXI11_INVALID_LINK));
      const auto owner = lockOwner.find(link->device);
      if (owner == lockOwner.end() || owner->second != lid)
        return send(id, errorReply(xid, VXI11_NO_LOCK_HELD));
      // Answers the unlock before the release, which may at once serve and answer the calls
      // waiting for this lock.
      send(id, errorReply(xid, 0));
      return releaseLock(link->device, lid);
    }
    case CORE_DEVICE_ENABLE_SRQ: {
      ++counts["device_enable_srq"];
      Device_EnableSrqParms p{};
      xdr_Device_EnableSrqParms(x, &p);
      LinkState* link = own(p.lid);
      if (link != nullptr) {
        link->srqEnabled = p.enable;
        // Copies the handle, because xdr_free below releases it; fireSrq() sends it back with each
        // request.
        link->srqHandle.assign(p.handle.handle_val,
                               p.handle.handle_val + p.handle.handle_len);
      }
      xdr_free(xdrProc(xdr_Device_EnableSrqParms), reinterpret_cast<char*>(&p));
      return send(id, errorReply(xid, link ? 0 : VXI11_INVALID_LINK));
    }
    case CORE_DEVICE_DOCMD: {
      ++counts["device_docmd"];
      Device_DocmdParms p{};
      xdr_Device_DocmdParms(x, &p);
      LinkState* link = own(p.lid);
      Device_DocmdResp r{};
      char value[2] = {0, 0};
      if (link == nullptr) {
        r.error = VXI11_INVALID_LINK;
      } else if (link->device != "gpib0") {
        r.error = VXI11_NOT_SUPPORTED;
      } else if (p.cmd == DOCMD_SEND_COMMAND) {
        for (u_int k = 0; k < p.data_in.data_in_len; ++k) {
          const auto b = static_cast<std::uint8_t>(p.data_in.data_in_val[k]);
          commands.push_back(b);
          // 0x3F clears the listener, and 0x20 to 0x3E address one: 0x25 sets `addressed` to 5.
          // Only the last address is remembered.
          if (b == 0x3F) addressed = -1;
          if (b >= 0x20 && b < 0x3F) addressed = b - 0x20;
        }
        // Echoes the input by pointing into `p`, which therefore is freed only after the reply is
        // encoded.
        r.data_out.data_out_len = p.data_in.data_in_len;
        r.data_out.data_out_val = p.data_in.data_in_val;
      } else if (p.cmd == DOCMD_BUS_STATUS && p.data_in.data_in_len == 2) {
        const int which = p.data_in.data_in_val[1];
        // The answer is a two-byte number, high byte first, so a 1 belongs in value[1]. It is set
        // only when the last addressed listener is in the setup; other selectors give 0.
        if (which == 3)
          value[1] = addressed >= 0 && setup.listeners.count(addressed);
        r.data_out.data_out_len = 2;
        r.data_out.data_out_val = value;
      } else if (p.cmd == DOCMD_REN_CONTROL || p.cmd == DOCMD_IFC_CONTROL ||
                 p.cmd == DOCMD_ATN_CONTROL || p.cmd == DOCMD_PASS_CONTROL ||
                 p.cmd == DOCMD_BUS_ADDRESS) {
        ++counts["docmd_" + std::to_string(p.cmd)];
      } else {
        r.error = VXI11_NOT_SUPPORTED;
      }
      send(id, replyRecord(xid, xdrProc(xdr_Device_DocmdResp), &r));
      xdr_free(xdrProc(xdr_Device_DocmdParms), reinterpret_cast<char*>(&p));
      return;
    }
    case CORE_DESTROY_LINK: {
      ++counts["destroy_link"];
      Device_Link lid = 0;
      xdr_Device_Link(x, &lid);
      LinkState* link = own(lid);
      if (link == nullptr) return send(id, errorReply(xid, VXI11_INVALID_LINK));
      // Copied because erasing the link destroys the name that releaseLock() needs.
      const std::string device = link->device;
      links.erase(lid);
      send(id, errorReply(xid, 0));
      return releaseLock(device, lid);
    }
    case CORE_CREATE_INTR_CHAN: {
      ++counts["create_intr_chan"];
      Device_RemoteFunc p{};
      xdr_Device_RemoteFunc(x, &p);
      if (intr)
        return send(id, errorReply(xid, VXI11_CHANNEL_ALREADY_ESTABLISHED));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(p.hostAddr);
      to.sin_port = htons(static_cast<std::uint16_t>(p.hostPort));
      auto fd = std::make_shared<UniqueFd>(
          socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (connect(fd->get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return send(id, errorReply(xid, VXI11_CHANNEL_NOT_ESTABLISHED));
      intr = fd;
      intrTarget = to;
      return send(id, errorReply(xid, 0));
    }
    case CORE_DESTROY_INTR_CHAN: {
      ++counts["destroy_intr_chan"];
      const int error = intr ? 0 : VXI11_CHANNEL_NOT_ESTABLISHED;
      intr.reset();
      return send(id, errorReply(xid, error));
    }
    default:
      return send(id, replyRecord(xid, nullptr, nullptr, PROC_UNAVAIL));
  }
}

void FakeGateway::Impl::run() {
  while (!stopping) {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(m);
      fds.push_back({wake.get(), POLLIN, 0});
      // The listeners take slots 1 to 3 after the wake-up in slot 0, so connection k is at 4 + k
      // below. poll ignores an entry of -1.
      for (const UniqueFd* l : {&pm, &core, &abortListen})
        fds.push_back({*l ? l->get() : -1, POLLIN, 0});
      for (auto& [id, c] : conns) {
        fds.push_back(
            {c.fd.get(),
             static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        ids.push_back(id);
      }
      // Sleeps until the nearest due time; with nothing deferred the timeout stays -1 and poll
      // waits for a descriptor alone.
      for (const Deferred& d : deferred) {
        const int left = vxi11::proto::msLeft(d.due);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(m);
    if (fds[0].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] const ssize_t r = ::read(wake.get(), &n, sizeof n);
    }
    if (fds[1].revents & POLLIN) accept(pm.get(), false);
    if (fds[2].revents & POLLIN) accept(core.get(), false);
    if (fds[3].revents & POLLIN) accept(abortListen.get(), true);
    // Walks the ids as they were polled, since accepting and closing change `conns` meanwhile. A
    // connection accepted just now waits for the next round.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const short revents = fds[4 + k].revents;
      auto it = conns.find(ids[k]);
      if (it == conns.end() || revents == 0) continue;
      if (revents & POLLOUT) send(ids[k], {});
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        if (it->second.records.receive(it->second.fd.get()) ==
            vxi11::proto::RecordReader::Receive::Closed) {
          closeConn(ids[k]);
          continue;
        }
        Bytes record;
        while (conns.count(ids[k]) && conns[ids[k]].records.next(record))
          serve(ids[k], record);
      }
    }
    const auto now = Clock::now();
    std::vector<Deferred> due;
    for (auto d = deferred.begin(); d != deferred.end();) {
      if (d->due <= now) {
        due.push_back(std::move(*d));
        d = deferred.erase(d);
      } else {
        ++d;
      }
    }
    // An expired lock wait ends with VXI11_DEVICE_LOCKED, an expired read or write with
    // VXI11_IO_TIMEOUT.
    for (Deferred& d : due) send(d.conn, d.answer(d.late));
  }
}

// Builds `count` requests for each link to the device that has them enabled: a count of 3 with two
// such links makes 6. Returns that number only when everything was written, and 0 when no channel
// is open, no link is enabled or the sending stops early.
std::size_t FakeGateway::fireSrq(const std::string& device, std::size_t count) {
  std::shared_ptr<UniqueFd> fd;
  Bytes calls;
  std::size_t sent = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    fd = impl_->intr;
    if (!fd) return 0;
    for (std::size_t k = 0; k < count; ++k)
      for (auto& [lid, link] : impl_->links) {
        if (link.device != device || !link.srqEnabled) continue;
        Device_SrqParms p{};
        p.handle.handle_len = static_cast<u_int>(link.srqHandle.size());
        p.handle.handle_val = link.srqHandle.data();
        // The last argument leaves 4 bytes in front for the record mark, which covers the rest of
        // the call.
        Bytes call = vxi11::rpc::encodeCall(
            impl_->intrXid++, DEVICE_INTR, DEVICE_INTR_VERSION, DEVICE_INTR_SRQ,
            xdrProc(xdr_Device_SrqParms), &p, 4);
        vxi11::proto::putRecordMark(call.data(), call.size() - 4);
        calls.insert(calls.end(), call.begin(), call.end());
        ++sent;
      }
  }
  // Written from the caller's thread, the replies read and dropped as they
  // come, so neither side's buffers fill; the unit goes on serving its
  // core channel meanwhile.
  std::size_t at = 0;
  char drained[4096];
  // Ends the loop if the client stops reading. The 100 ms poll below lets it check this time even
  // when nothing happens.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (at < calls.size() && Clock::now() < deadline) {
    pollfd p{fd->get(), POLLOUT | POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (p.revents & POLLIN)
      if (::recv(fd->get(), drained, sizeof drained, MSG_DONTWAIT) == 0) break;
    if (p.revents & POLLOUT) {
      // The socket is a blocking one, so MSG_DONTWAIT keeps a full buffer from stalling the loop
      // and the draining of replies.
      const ssize_t n = ::send(fd->get(), calls.data() + at, calls.size() - at,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        at += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN)
        break;
    }
  }
  return at == calls.size() ? sent : 0;
}

sockaddr_in FakeGateway::interruptTarget() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->intrTarget;
}

bool FakeGateway::interruptChannelOpen() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->intr != nullptr;
}

// Takes the keys counted while serving, such as "device_write"; one never counted gives 0.
int FakeGateway::calls(const std::string& proc) const {
  std::lock_guard<std::mutex> lock(impl_->m);
  const auto it = impl_->counts.find(proc);
  return it == impl_->counts.end() ? 0 : it->second;
}

int FakeGateway::waiting() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return static_cast<int>(impl_->deferred.size());
}

int FakeGateway::openLinks() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return static_cast<int>(impl_->links.size());
}

// Returns a copy, because the loop thread may add to the list once the mutex is released.
std::vector<std::uint8_t> FakeGateway::busCommands() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->commands;
}

}  // namespace gw::test
