// The C API of vxi11_session.h on contexts and links.  Each call makes its
// budget from the figures the header states and waits for the link's
// other callers within it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "vxi11/bus.h"
#include "vxi11/call_budget.h"
#include "vxi11/context.h"
#include "vxi11/intr_call.h"
#include "vxi11/link.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/resource.h"
#include "vxi11/vxi11_session.h"

// Owner of the links opened through it. The mutex guards only the set of links, not the calls on
// them: open inserts, close erases, and vxi11_context_free takes the whole set at once.
struct vxi11_context {
  vxi11::Context context;
  std::mutex mutex;
  std::set<vxi11_link*> links;  // open, for vxi11_context_free
};

// The owner pointer is a plain one, so a link must not outlive its context; vxi11_context_free
// deletes the links still in the set before the context itself. The box is shared with the
// context's SrqBook, so one that a lookup has already returned survives the removal of its entry
// and the deletion of the link.
struct vxi11_link {
  vxi11_context* owner = nullptr;
  std::unique_ptr<vxi11::Link> link;
  std::shared_ptr<vxi11::SrqBox> srq;
  // The handle the device was given; empty while disabled.  Touched only
  // under the link's call lock.
  std::vector<std::uint8_t> srqHandle;
};

namespace {

using vxi11::CallBudget;
using vxi11::Options;

constexpr int kMargin = VXI11_CALL_MARGIN_MS;

// The API returns 16-bit statuses while the layers below use int. A plain cast could turn a
// failure into something else, 65536 into 0 for example, so a value outside the range becomes
// VXI11_E_FAILED.
int16_t narrow(int status) {
  return status >= -32768 && status <= 32767 ? static_cast<int16_t>(status)
                                             : int16_t{VXI11_E_FAILED};
}

bool inRange(std::int32_t v, std::int32_t low, std::int32_t high) {
  return v >= low && v <= high;
}

// The figures of a link's calls: T, L and the flags that ask the device
// to wait for its lock.
struct Figures {
  int io;
  int lock;
  // A lock wait of 0 leaves the flag out, so the device is not asked to wait for a lock that
  // another link holds.
  std::int32_t flags() const { return lock > 0 ? VXI11_FLAG_WAITLOCK : 0; }
};

// The two figures are loaded one after the other, so a vxi11_link_set on another thread can fall
// between them. Callers must have checked h and h->link first.
Figures figures(const vxi11_link* h) {
  return {h->link->ioTimeoutMs.load(), h->link->lockWaitMs.load()};
}

// Runs `body` as the link's one call under way, within a bound of
// `boundMs` (the wait for the link's other callers included).
template <typename Body>
int16_t onLink(vxi11_link* h, int boundMs, int ioMs, int lockMs, Body body) {
  if (h == nullptr || !h->link) return VXI11_E_UNKNOWN_LINK;
  // A copy, so a vxi11_context_set during this call changes nothing for it.
  const Options options = h->owner->context.options();
  // Made before the gate is entered, so time spent waiting for other callers comes off the same
  // bound. The gate is then held until the body has returned.
  const CallBudget budget(options, boundMs, ioMs, lockMs);
  const vxi11::InGate turn(h->link->calls(), budget.end());
  if (!turn.entered()) return VXI11_E_TIMEOUT;
  return narrow(body(budget));
}

// The calls of one exchange: L + T + M.
template <typename Body>
int16_t exchange(vxi11_link* h, Body body) {
  // onLink makes the same check, but figures() reads through h->link before onLink is reached.
  if (h == nullptr || !h->link) return VXI11_E_UNKNOWN_LINK;
  const Figures f = figures(h);
  // With a lock wait of 2000 ms and an I/O timeout of 5000 ms the bound is 7000 ms plus the
  // margin.
  return onLink(h, f.lock + f.io + kMargin, f.io, f.lock, body);
}

// Gives the link's termination character and adds VXI11_FLAG_TERMCHRSET to the caller's flags when
// one is set. The flag is what tells the cases apart: 0 is a valid character, so a returned '\0'
// alone does not mean that none is set.
char termOf(const vxi11_link* h, std::int32_t& flags) {
  const int term = h->link->termChar.load();
  if (term < 0) return '\0';
  flags |= VXI11_FLAG_TERMCHRSET;
  return static_cast<char>(term);
}

// Maps the protocol's reason bits to the API's one by one. Several may be set together, as when
// the last byte both matches the termination character and carries END; other bits are dropped.
std::int32_t reasonOf(int reason) {
  std::int32_t out = 0;
  if (reason & REASON_REQCNT) out |= VXI11_REASON_REQCNT;
  if (reason & REASON_CHR) out |= VXI11_REASON_CHR;
  if (reason & REASON_END) out |= VXI11_REASON_END;
  return out;
}

// The interrupt channel of the link's connection, created if it is not:
// the unit may call as soon as it is told where, so it is allowed first.
int interruptChannel(vxi11_link* h, const CallBudget& budget) {
  vxi11::Gateway& gateway = h->link->gateway();
  if (gateway.interruptChannel()) return VXI11_OK;
  vxi11::IntrServer& server = h->owner->context.intrServer();
  // The unit is told to call back at the address this host uses on the core channel, with the port
  // that listen() fills in.
  const in_addr local = gateway.core().localAddress();
  std::uint16_t port = 0;
  int status = server.listen(local, port);
  // Nothing has been allowed yet, so there is nothing to undo here.
  if (status != VXI11_OK) return status;
  server.allow(gateway.address());
  status =
      vxi11::core::createIntrChan(gateway.core(), budget.timing(), local, port);
  // Another link of the connection created it first.
  if (status == VXI11_CHANNEL_ALREADY_ESTABLISHED) status = VXI11_OK;
  // The flag is checked again because another link of the connection may have set it while
  // createIntrChan was under way. Only the caller that still finds it unset sets it and keeps its
  // allow().
  if (status == VXI11_OK && !gateway.interruptChannel()) {
    gateway.setInterruptChannel(true);
    return VXI11_OK;
  }
  // Reached on failure, and also with VXI11_OK when another link set the flag first; either way
  // this call withdraws the allow() it made above.
  server.disallow(gateway.address());
  return status;
}

// Called with the link's call lock held: the service requests of the
// link no longer reach its box.
void forgetSrq(vxi11_link* h) {
  // An empty handle means that nothing is filed in the book, which makes a second call harmless.
  // The handle is cleared only after remove(), which needs its bytes as the key.
  if (h->srqHandle.empty()) return;
  h->owner->context.srqBook().remove(h->link->gateway().address(),
                                     h->srqHandle);
  h->srqHandle.clear();
}

// The caller must hold the link's call gate. The box leaves the book first, so no new lookup finds
// it, and is then closed, which waits for a callback running on another thread; only after that is
// the device's link destroyed. The status returned is that of destroy(): the result of removing
// the interrupt channel is not reported.
int closeLink(vxi11_link* h, const CallBudget& budget) {
  forgetSrq(h);
  h->srq->close();
  vxi11::Gateway& gateway = h->link->gateway();
  int left = 0;
  const int status = h->link->destroy(budget, left);
  // The connection closes with its last link: its interrupt channel goes
  // first.
  if (left == 0 && gateway.interruptChannel()) {
    vxi11::core::destroyIntrChan(gateway.core(), budget.timing());
    gateway.setInterruptChannel(false);
    h->owner->context.intrServer().disallow(gateway.address());
  }
  return status;
}

}  // namespace

extern "C" {

// The nothrow form turns a failed allocation into a status, with *context left null, rather than
// an exception crossing the C interface.
int16_t vxi11_context_new(struct vxi11_context** context) {
  if (context == nullptr) return VXI11_E_BAD_ARGUMENT;
  *context = new (std::nothrow) vxi11_context;
  return *context != nullptr ? int16_t{VXI11_OK} : int16_t{VXI11_E_FAILED};
}

int16_t vxi11_context_free(struct vxi11_context* context) {
  if (context == nullptr) return VXI11_E_BAD_ARGUMENT;
  std::set<vxi11_link*> links;
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    // The set is emptied under the mutex but the links are closed without it, since each close may
    // wait on the network.
    links.swap(context->links);
  }
  for (vxi11_link* h : links) {
    // Each link within its own bound, as vxi11_link_close.
    const Figures f = figures(h);
    const CallBudget budget(context->context.options(), f.io + kMargin, f.io,
                            0);
    {
      // No deadline is given here: the link is deleted next, so a call under way must have left
      // the gate first. The inner block ends the turn before the delete, because the gate belongs
      // to the link.
      const vxi11::InGate turn(h->link->calls());
      closeLink(h, budget);
    }
    delete h;
  }
  delete context;
  return VXI11_OK;
}

int16_t vxi11_context_set(struct vxi11_context* context, int32_t option,
                          int32_t value) {
  if (context == nullptr) return VXI11_E_BAD_ARGUMENT;
  // Works on a copy that is stored only after the value has passed its check, so a refused call
  // changes nothing. A new I/O timeout reaches links opened later; open ones keep the figure they
  // copied in vxi11_link_open.
  Options o = context->context.options();
  switch (option) {
    case VXI11_CONTEXT_IO_TIMEOUT_MS:
      if (!inRange(value, 1, VXI11_MAX_TIMEOUT_MS)) return VXI11_E_BAD_ARGUMENT;
      o.ioTimeoutMs = value;
      break;
    case VXI11_CONTEXT_CONNECT_TIMEOUT_MS:
      if (!inRange(value, 1, VXI11_MAX_TIMEOUT_MS)) return VXI11_E_BAD_ARGUMENT;
      o.connectTimeoutMs = value;
      break;
    case VXI11_CONTEXT_PORTMAPPER_PORT:
      // The range also makes the cast to 16 bits below lossless.
      if (!inRange(value, 1, 65535)) return VXI11_E_BAD_ARGUMENT;
      o.portmapperPort = static_cast<std::uint16_t>(value);
      break;
    default:
      return VXI11_E_BAD_ARGUMENT;
  }
  context->context.setOptions(o);
  return VXI11_OK;
}

int16_t vxi11_link_open(struct vxi11_context* context, const char* resource,
                        int32_t flags, struct vxi11_link** link) {
  // Bits other than the two known flags are refused instead of ignored.
  if (context == nullptr || resource == nullptr || link == nullptr ||
      (flags & ~(VXI11_OPEN_OWN_CHANNEL | VXI11_OPEN_LOCK)) != 0)
    return VXI11_E_BAD_ARGUMENT;
  vxi11::ResourceError error;
  // At most 1024 bytes of the string are read; a longer one reaches the parser cut at that length.
  const auto parsed = vxi11::parseResource(
      std::string(resource, strnlen(resource, 1024)), error);
  if (!parsed) return VXI11_E_RESOURCE;
  const Options options = context->context.options();
  // One budget covers both finding the connection and creating the link. With 3000 ms to connect
  // and 5000 ms for I/O the bound is 8000 ms plus the margin.
  const CallBudget budget(
      options, options.connectTimeoutMs + options.ioTimeoutMs + kMargin,
      options.ioTimeoutMs, 0);
  std::shared_ptr<vxi11::Gateway> gateway;
  int status = context->context.gateway(
      parsed->host, (flags & VXI11_OPEN_OWN_CHANNEL) != 0, budget, gateway);
  if (status != VXI11_OK) return narrow(status);
  std::unique_ptr<vxi11::Link> made;
  const bool lock = (flags & VXI11_OPEN_LOCK) != 0;
  // With VXI11_OPEN_LOCK the I/O timeout doubles as the lock timeout sent to the device; without
  // it 0 is sent.
  status = vxi11::Link::create(
      gateway, parsed->device, 0, lock,
      lock ? static_cast<std::uint32_t>(options.ioTimeoutMs) : 0, budget, made);
  if (status != VXI11_OK) return narrow(status);
  auto* h = new (std::nothrow) vxi11_link;
  // The device's link already exists at this point, so it is destroyed here rather than left open
  // on the unit.
  if (h == nullptr) {
    int left = 0;
    made->destroy(budget, left);
    return VXI11_E_FAILED;
  }
  h->owner = context;
  h->link = std::move(made);
  // The link starts with the context's timeout as it was when this call began; vxi11_link_set
  // changes it for this link alone.
  h->link->ioTimeoutMs = options.ioTimeoutMs;
  h->srq = std::make_shared<vxi11::SrqBox>(h);
  {
    // Registered before the caller gets the handle, so vxi11_context_free will find it. *link is
    // written only on success.
    std::lock_guard<std::mutex> lock(context->mutex);
    context->links.insert(h);
  }
  *link = h;
  return VXI11_OK;
}

int16_t vxi11_link_close(struct vxi11_link* link) {
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  vxi11_context* context = link->owner;
  {
    // Taken out of the set first, so that a later vxi11_context_free does not close and delete the
    // link a second time.
    std::lock_guard<std::mutex> lock(context->mutex);
    context->links.erase(link);
  }
  int status = VXI11_OK;
  {
    // Waits for a call that an abort is ending; none other may be under
    // way.
    const vxi11::InGate turn(link->link->calls());
    // Read after the gate is entered, and the budget made then too, so the wait for the earlier
    // call does not use up the time for closing.
    const Figures f = figures(link);
    const CallBudget budget(context->context.options(), f.io + kMargin, f.io,
                            0);
    status = closeLink(link, budget);
  }
  // Deleted whatever the status, once the turn has ended: even after a failure the caller must not
  // use the handle again.
  delete link;
  return narrow(status);
}

// Does not enter the call gate, so it returns without waiting for a call under way.
int16_t vxi11_link_set(struct vxi11_link* link, int32_t option, int32_t value) {
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  switch (option) {
    case VXI11_LINK_IO_TIMEOUT_MS:
      if (!inRange(value, 1, VXI11_MAX_TIMEOUT_MS)) return VXI11_E_BAD_ARGUMENT;
      link->link->ioTimeoutMs = value;
      return VXI11_OK;
    case VXI11_LINK_LOCK_WAIT_MS:
      // Unlike the I/O timeout, 0 is allowed here: it means that the device is not asked to wait
      // for a lock.
      if (!inRange(value, 0, VXI11_MAX_TIMEOUT_MS)) return VXI11_E_BAD_ARGUMENT;
      link->link->lockWaitMs = value;
      return VXI11_OK;
    case VXI11_LINK_TERMCHAR:
      // -1 turns the termination character off; 0 to 255 covers each byte value, NUL included.
      if (!inRange(value, -1, 255)) return VXI11_E_BAD_ARGUMENT;
      link->link->termChar = value;
      return VXI11_OK;
    default:
      return VXI11_E_BAD_ARGUMENT;
  }
}

int16_t vxi11_link_write(struct vxi11_link* link, const void* data,
                         int32_t size, int32_t end, int32_t* written) {
  // Cleared before any check, so the caller reads 0 when the call is refused or never gets its
  // turn.
  if (written != nullptr) *written = 0;
  if (size < 0 || (data == nullptr && size > 0)) return VXI11_E_BAD_ARGUMENT;
  return exchange(link, [&](const CallBudget& budget) {
    const vxi11::Link::Call call(*link->link);
    std::size_t n = 0;
    const int status = link->link->write(
        figures(link).flags(), static_cast<const std::uint8_t*>(data),
        static_cast<std::size_t>(size), end != 0, budget, &call, n);
    // Passed on whatever the status, so the count from a transfer that failed part way still
    // reaches the caller.
    if (written != nullptr) *written = static_cast<int32_t>(n);
    return status;
  });
}

int16_t vxi11_link_read(struct vxi11_link* link, void* buffer, int32_t size,
                        int32_t* count, int32_t* reason) {
  if (count != nullptr) *count = 0;
  if (reason != nullptr) *reason = 0;
  // The count is required while the reason is optional. A null buffer is accepted only with size
  // 0.
  if (count == nullptr || size < 0 || (buffer == nullptr && size > 0))
    return VXI11_E_BAD_ARGUMENT;
  return exchange(link, [&](const CallBudget& budget) {
    const vxi11::Link::Call call(*link->link);
    std::int32_t flags = figures(link).flags();
    // Must come before the read, as it may add VXI11_FLAG_TERMCHRSET to flags.
    const char term = termOf(link, flags);
    std::size_t n = 0;
    int why = 0;
    const int status = link->link->read(
        flags, term, static_cast<std::uint8_t*>(buffer),
        static_cast<std::size_t>(size), n, why, false, budget, &call);
    *count = static_cast<int32_t>(n);
    if (reason != nullptr) *reason = reasonOf(why);
    return status;
  });
}

int16_t vxi11_link_query(struct vxi11_link* link, const char* message,
                         void* buffer, int32_t size, int32_t* count,
                         int32_t* reason) {
  if (count != nullptr) *count = 0;
  if (reason != nullptr) *reason = 0;
  if (message == nullptr || count == nullptr || size < 0 ||
      (buffer == nullptr && size > 0))
    return VXI11_E_BAD_ARGUMENT;
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  const Figures f = figures(link);
  // A write and a read, so twice the lock wait and I/O timeout but one margin: with 1000 ms and
  // 2000 ms the bound is 6000 ms plus the margin.
  return onLink(link, 2 * (f.lock + f.io) + kMargin, f.io, f.lock,
                [&](const CallBudget& budget) {
                  const vxi11::Link::Call call(*link->link);
                  std::int32_t flags = f.flags();
                  const char term = termOf(link, flags);
                  std::size_t n = 0;
                  int why = 0;
                  // The message ends at its first NUL, which is not sent; data that contains NUL
                  // bytes has to go through vxi11_link_write, which takes a size.
                  const int status = link->link->query(
                      reinterpret_cast<const std::uint8_t*>(message),
                      std::strlen(message), flags, term,
                      static_cast<std::uint8_t*>(buffer),
                      static_cast<std::size_t>(size), n, why, false, budget,
                      &call);
                  *count = static_cast<int32_t>(n);
                  if (reason != nullptr) *reason = reasonOf(why);
                  return status;
                });
}

int16_t vxi11_link_readstb(struct vxi11_link* link, uint8_t* stb) {
  if (stb == nullptr) return VXI11_E_BAD_ARGUMENT;
  *stb = 0;
  return exchange(link, [&](const CallBudget& budget) {
    return link->link->readStb(figures(link).flags(), *stb, budget);
  });
}

// Shared by the four calls below, which differ only in the procedure number; each runs as one
// ordinary exchange.
static int16_t genericCall(struct vxi11_link* link, std::uint32_t proc) {
  return exchange(link, [&](const CallBudget& budget) {
    return link->link->generic(proc, figures(link).flags(), budget);
  });
}

int16_t vxi11_link_trigger(struct vxi11_link* link) {
  return genericCall(link, CORE_DEVICE_TRIGGER);
}

int16_t vxi11_link_clear(struct vxi11_link* link) {
  return genericCall(link, CORE_DEVICE_CLEAR);
}

int16_t vxi11_link_remote(struct vxi11_link* link) {
  return genericCall(link, CORE_DEVICE_REMOTE);
}

int16_t vxi11_link_local(struct vxi11_link* link) {
  return genericCall(link, CORE_DEVICE_LOCAL);
}

// wait_ms takes the place of the link's own lock wait for this call, in the bound as well as in
// the flag. With 0 the device is asked without the wait flag.
int16_t vxi11_link_lock(struct vxi11_link* link, int32_t wait_ms) {
  if (!inRange(wait_ms, 0, VXI11_MAX_TIMEOUT_MS)) return VXI11_E_BAD_ARGUMENT;
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  const Figures f = figures(link);
  return onLink(link, wait_ms + f.io + kMargin, f.io, wait_ms,
                [&](const CallBudget& budget) {
                  return link->link->lock(wait_ms > 0 ? VXI11_FLAG_WAITLOCK : 0,
                                          budget);
                });
}

int16_t vxi11_link_unlock(struct vxi11_link* link) {
  return exchange(link, [&](const CallBudget& budget) {
    return link->link->unlock(budget);
  });
}

int16_t vxi11_link_abort(struct vxi11_link* link) {
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  // Not one of the link's calls: it must reach the one under way.
  const Options options = link->owner->context.options();
  const CallBudget budget(options, options.connectTimeoutMs + kMargin, 0, 0);
  return narrow(link->link->abort(budget, VXI11_ABORT_GRACE_MS));
}

int16_t vxi11_link_enable_srq(struct vxi11_link* link, int32_t enable,
                              const void* handle, int32_t length) {
  // Handle and length are checked only when enabling; when disabling they are ignored.
  if (enable != 0 &&
      (handle == nullptr ||
       !inRange(length, 1, static_cast<int32_t>(vxi11::intr::kMaxHandle))))
    return VXI11_E_BAD_ARGUMENT;
  return exchange(link, [&](const CallBudget& budget) -> int {
    vxi11::SrqBook& book = link->owner->context.srqBook();
    const in_addr unit = link->link->gateway().address();
    if (enable == 0) {
      // The stored handle is passed before forgetSrq() clears it. The box then leaves the book
      // even if the device reported an error, so a disabled link receives no more requests.
      const int status = link->link->enableSrq(false, link->srqHandle, budget);
      forgetSrq(link);
      return status;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(handle);
    const std::vector<std::uint8_t> wanted(bytes, bytes + length);
    // Enabling again with the same handle skips this step, since add() would refuse the link's own
    // entry. A new handle is filed before the old one is removed, so a refusal leaves the old one
    // in force, and before the device is told, so that the first request finds its box.
    if (wanted != link->srqHandle) {
      if (!book.add(unit, wanted, link->srq)) return VXI11_E_BAD_ARGUMENT;
      forgetSrq(link);
      link->srqHandle = wanted;
    }
    int status = interruptChannel(link, budget);
    if (status == VXI11_OK)
      status = link->link->enableSrq(true, wanted, budget);
    // Covers a failure of either step: without it the book would keep an entry for requests that
    // were not enabled.
    if (status != VXI11_OK) forgetSrq(link);
    return status;
  });
}

int16_t vxi11_link_wait_srq(struct vxi11_link* link, int32_t timeout_ms,
                            int32_t* count) {
  if (count != nullptr) *count = 0;
  if (count == nullptr || !inRange(timeout_ms, 0, VXI11_MAX_TIMEOUT_MS))
    return VXI11_E_BAD_ARGUMENT;
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  // The wait takes no turn at the gate, so other calls on the link can go on meanwhile. A timeout
  // of 0 collects what is already counted and returns at once.
  const auto deadline =
      vxi11::proto::Clock::now() + std::chrono::milliseconds(timeout_ms);
  return narrow(link->srq->wait(deadline, *count));
}

int16_t vxi11_link_on_srq(struct vxi11_link* link, vxi11_srq_callback callback,
                          void* user) {
  if (link == nullptr || !link->link) return VXI11_E_UNKNOWN_LINK;
  link->srq->setCallback(callback, user);
  return VXI11_OK;
}

int16_t vxi11_bus_ifc(struct vxi11_link* bus) {
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::ifc(*bus->link, budget);
  });
}

// Any value but 0 means on.
int16_t vxi11_bus_ren(struct vxi11_link* bus, int32_t on) {
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::ren(*bus->link, on != 0, budget);
  });
}

int16_t vxi11_bus_command(struct vxi11_link* bus, const uint8_t* bytes,
                          int32_t count) {
  if (bytes == nullptr || !inRange(count, 1, VXI11_MAX_DATA))
    return VXI11_E_BAD_ARGUMENT;
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::command(
        *bus->link, std::vector<std::uint8_t>(bytes, bytes + count), budget);
  });
}

int16_t vxi11_bus_status(struct vxi11_link* bus, int32_t which,
                         int32_t* value) {
  if (value == nullptr) return VXI11_E_BAD_ARGUMENT;
  *value = 0;
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::status(*bus->link, which, *value, budget);
  });
}

int16_t vxi11_bus_address(struct vxi11_link* bus, int32_t address) {
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::address(*bus->link, address, budget);
  });
}

int16_t vxi11_bus_pass_control(struct vxi11_link* bus, int32_t address) {
  return exchange(bus, [&](const CallBudget& budget) {
    return vxi11::bus::passControl(*bus->link, address, budget);
  });
}

int16_t vxi11_bus_find_listeners(struct vxi11_link* bus, int32_t* addresses,
                                 int32_t capacity, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (count == nullptr || capacity < 0 ||
      (addresses == nullptr && capacity > 0))
    return VXI11_E_BAD_ARGUMENT;
  return exchange(bus, [&](const CallBudget& budget) {
    std::vector<std::int32_t> found;
    const int status = vxi11::bus::findListeners(*bus->link, found, budget);
    // Only what fits is copied, and the count is that of the copied addresses: with 5 found and
    // room for 3 the caller gets the first 3 and a count of 3. A capacity of 0 copies nothing,
    // which is why a null array is accepted with it.
    const std::size_t n =
        std::min(found.size(), static_cast<std::size_t>(capacity));
    std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n),
              addresses);
    *count = static_cast<int32_t>(n);
    return status;
  });
}

}  // extern "C"
