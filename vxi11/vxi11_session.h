/*
 * The instrument library's session API: links to the devices of VXI-11
 * units and of the GPIB instruments behind a LAN-to-GPIB gateway, opened by
 * resource string, for any number of threads.  vxi11.h holds the status
 * table and the utility's calls; this header includes it.
 *
 * A context holds the settings, the connections and the interrupt channel
 * of its links; a program usually has one (vxi11_context_new), and frees
 * it last.  Links of one context to one unit share one connection (its
 * core channel), unless opened with VXI11_OPEN_OWN_CHANNEL: a unit that
 * serves the calls of one connection one after another serves such links
 * one after another too, and a link on a channel of its own is not kept
 * waiting by the others.
 *
 * Resource strings: TCPIP[board]::host[::device]::INSTR, case aside, the
 * device "inst0" when none is named: "TCPIP::192.168.0.254::INSTR",
 * "TCPIP0::bench-gw::gpib0,22::INSTR" (the instrument at primary address
 * 22 of the gateway's GPIB bus), "TCPIP::10.0.0.5::gpib0,22,5::INSTR"
 * (secondary address 5), "TCPIP::10.0.0.5::gpib0::INSTR" (the bus itself,
 * for the vxi11_bus_ calls).  A string that is not of that form gives
 * VXI11_E_RESOURCE and nothing is sent.
 *
 * Threads: any number of threads, each on links of its own, run in
 * parallel; threads that share a link are served one call at a time, in
 * the order they come.  No lock of the library is held while a call waits
 * on the network, so a unit that does not answer one link holds up no
 * other link's call (only that link's and, on a unit that serves one call
 * of a connection at a time, the links that share its connection).  A
 * link is closed once: no call on it may be under way or begin then,
 * but a call that vxi11_link_abort is ending, which vxi11_link_close waits
 * for.
 *
 * Bounds.  Every call returns within its bound whatever the unit does
 * (answers late, a little at a time, never, or drops the connection).
 * With T the link's I/O time-out (VXI11_LINK_IO_TIMEOUT_MS, the context's
 * VXI11_CONTEXT_IO_TIMEOUT_MS when it was opened: 3000 ms unless set), L
 * its lock wait (VXI11_LINK_LOCK_WAIT_MS, 0 unless set), C the context's
 * connect time-out (VXI11_CONTEXT_CONNECT_TIMEOUT_MS, 2000 ms unless set)
 * and M VXI11_CALL_MARGIN_MS (1000 ms):
 *   - vxi11_context_new, vxi11_context_set, vxi11_link_set and
 *     vxi11_link_on_srq: no network, at once;
 *   - vxi11_link_open: C + T + M (look-up and connection within C);
 *   - vxi11_link_close: T + M, after the call that an abort is ending
 *     (if any) has returned;
 *   - vxi11_context_free: T + M for each link still open, and
 *     VXI11_ABORT_GRACE_MS to stop the interrupt channel's thread;
 *   - vxi11_link_write, vxi11_link_read, vxi11_link_readstb,
 *     vxi11_link_trigger, vxi11_link_clear, vxi11_link_remote,
 *     vxi11_link_local, vxi11_link_unlock, vxi11_link_enable_srq and every
 *     vxi11_bus_ call: L + T + M, however many RPCs it takes (a write of
 *     many pieces, a scan of the bus);
 *   - vxi11_link_query: 2 * (L + T) + M;
 *   - vxi11_link_lock: W + T + M, W its wait;
 *   - vxi11_link_abort: C + M;
 *   - vxi11_link_wait_srq: its timeout_ms.
 * A call that waits for another thread's call on the same link counts
 * that wait in its own bound and gives VXI11_E_TIMEOUT when it runs out.
 * The unit is given the time-outs so that its own come first: an I/O
 * time-out on the device is the unit's VXI11_IO_TIMEOUT, the library's
 * VXI11_E_TIMEOUT says the unit did not answer.
 *
 * Abort: vxi11_link_abort, from another thread, sends device_abort over
 * the unit's abort channel (connected on first use, at the port the unit
 * named when the link was made).  A read, write or query of the link under
 * way then ends with VXI11_ABORT: as the unit ends it, or at the latest
 * VXI11_ABORT_GRACE_MS after vxi11_link_abort was called, whatever the
 * unit does (it may have no abort channel, refuse the connection or never
 * answer: vxi11_link_abort's own status says which, VXI11_OK when the unit
 * took the abort).  Nothing is cancelled but by that message; no thread
 * is cancelled.
 *
 * Service requests: vxi11_link_enable_srq with a handle of the caller's
 * choosing (1 to 40 bytes, one per link of a unit) makes the library serve
 * the interrupt channel (created by the first link of a connection that
 * enables them, destroyed with its last link) and counts each of the
 * link's service requests; vxi11_link_wait_srq takes them, or a callback
 * set with vxi11_link_on_srq gets them.  Calls on the channel are taken
 * only from the unit a link is connected to (any other host's connection
 * is closed unread), and only for the handles of that unit's links.  A
 * flood of them costs a count, read a bounded number at a time, so
 * nothing is lost while the channel stands and the callers' calls go on.
 */
#ifndef VXI11_VXI11_SESSION_H
#define VXI11_VXI11_SESSION_H

#include <stdint.h>

#include "vxi11.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Figures of the bounds above. */
enum {
  VXI11_ABORT_GRACE_MS = 1000,
  VXI11_MAX_TIMEOUT_MS = 600000, /* the longest time-out or wait taken */
};

/* vxi11_context_set */
enum {
  VXI11_CONTEXT_IO_TIMEOUT_MS = 1,      /* of links opened later; 3000 */
  VXI11_CONTEXT_CONNECT_TIMEOUT_MS = 2, /* 2000 */
  VXI11_CONTEXT_PORTMAPPER_PORT = 3,    /* the units' portmapper; 111 */
};

/* vxi11_link_open flags */
enum {
  VXI11_OPEN_OWN_CHANNEL = 1, /* a connection of the link's own */
  VXI11_OPEN_LOCK = 2,        /* made holding the device's lock (create_link's
                                 lockDevice), waited for up to the context's I/O
                                 time-out: VXI11_DEVICE_LOCKED when it was not */
};

/* vxi11_link_set */
enum {
  VXI11_LINK_IO_TIMEOUT_MS = 1, /* T: 1 to VXI11_MAX_TIMEOUT_MS */
  VXI11_LINK_LOCK_WAIT_MS = 2,  /* L: 0 to VXI11_MAX_TIMEOUT_MS */
  VXI11_LINK_TERMCHAR = 3,      /* a read ends at this byte; -1 none */
};

/* Why a read ended (several may be set). */
enum {
  VXI11_REASON_REQCNT = 1, /* the buffer is full: read again for more */
  VXI11_REASON_CHR = 2,    /* the termination character was read */
  VXI11_REASON_END = 4,    /* the device ended its message */
};

/* vxi11_bus_status selectors (the value read is 0 or 1 but for
 * VXI11_BUS_ADDRESS, the gateway's own address). */
enum {
  VXI11_BUS_REMOTE = 1,
  VXI11_BUS_SRQ = 2,
  VXI11_BUS_NDAC = 3,
  VXI11_BUS_SYSTEM_CONTROLLER = 4,
  VXI11_BUS_CONTROLLER_IN_CHARGE = 5,
  VXI11_BUS_TALKER = 6,
  VXI11_BUS_LISTENER = 7,
  VXI11_BUS_ADDRESS = 8,
};

/* Command bytes sent with ATN by vxi11_bus_command: universal commands,
 * addressed commands, and the address groups (add the address). */
enum {
  VXI11_GPIB_GTL = 0x01, /* go to local (addressed) */
  VXI11_GPIB_SDC = 0x04, /* selected device clear (addressed) */
  VXI11_GPIB_PPC = 0x05, /* parallel poll configure (addressed) */
  VXI11_GPIB_GET = 0x08, /* group execute trigger (addressed) */
  VXI11_GPIB_TCT = 0x09, /* take control (addressed) */
  VXI11_GPIB_LLO = 0x11, /* local lockout (universal) */
  VXI11_GPIB_DCL = 0x14, /* device clear (universal) */
  VXI11_GPIB_PPU = 0x15, /* parallel poll unconfigure (universal) */
  VXI11_GPIB_SPE = 0x18, /* serial poll enable (universal) */
  VXI11_GPIB_SPD = 0x19, /* serial poll disable (universal) */
  VXI11_GPIB_LAG = 0x20, /* listen address 0..30 */
  VXI11_GPIB_UNL = 0x3F, /* unlisten */
  VXI11_GPIB_TAG = 0x40, /* talk address 0..30 */
  VXI11_GPIB_UNT = 0x5F, /* untalk */
  VXI11_GPIB_SAG = 0x60, /* secondary address 0..30 */
};

/* A context, and the links opened in it.  The handles are opaque. */
struct vxi11_context;
struct vxi11_link;
/* Runs on the context's interrupt thread with the count of the link's
 * service requests since the last call; while it runs, no other callback
 * of the context does.  It may call the library (not vxi11_context_free,
 * nor vxi11_link_close of another link with a callback). */
typedef void (*vxi11_srq_callback)(struct vxi11_link *link, int32_t count,
                                   void *user);

/* A new context with the settings above; VXI11_OK, or VXI11_E_FAILED when
 * memory ran out. */
int16_t vxi11_context_new(struct vxi11_context **context);
/* Closes every link still open in it, stops its interrupt channel and
 * frees it. */
int16_t vxi11_context_free(struct vxi11_context *context);
/* One setting (VXI11_CONTEXT_...); VXI11_E_BAD_ARGUMENT for a value out of
 * range.  Links opened already keep theirs. */
int16_t vxi11_context_set(struct vxi11_context *context, int32_t option,
                          int32_t value);

/* Opens a link by resource string; *link is set on VXI11_OK only. */
int16_t vxi11_link_open(struct vxi11_context *context, const char *resource,
                        int32_t flags, struct vxi11_link **link);
/* Ends the link (destroy_link) and frees the handle, whatever the unit
 * answers; the connection closes with its last link. */
int16_t vxi11_link_close(struct vxi11_link *link);
/* One setting of the link (VXI11_LINK_...). */
int16_t vxi11_link_set(struct vxi11_link *link, int32_t option, int32_t value);

/* Sends data[0, size), in as many pieces as the device takes; `end`
 * non-zero marks its last byte as the end of the message.  *written (may
 * be NULL) counts the bytes the device took, also on failure. */
int16_t vxi11_link_write(struct vxi11_link *link, const void *data,
                         int32_t size, int32_t end, int32_t *written);
/* Reads into buffer[0, size) until the device ends its message, the
 * termination character is read, or the buffer is full; *count is the
 * number of bytes read (also on failure), *reason (may be NULL) why the
 * read ended (VXI11_REASON_...). */
int16_t vxi11_link_read(struct vxi11_link *link, void *buffer, int32_t size,
                        int32_t *count, int32_t *reason);
/* vxi11_link_write of the whole NUL-terminated message with END, then
 * vxi11_link_read of the reply, the read sent right behind the write. */
int16_t vxi11_link_query(struct vxi11_link *link, const char *message,
                         void *buffer, int32_t size, int32_t *count,
                         int32_t *reason);
/* The device's status byte (serial poll of a GPIB instrument). */
int16_t vxi11_link_readstb(struct vxi11_link *link, uint8_t *stb);
int16_t vxi11_link_trigger(struct vxi11_link *link);
int16_t vxi11_link_clear(struct vxi11_link *link);
int16_t vxi11_link_remote(struct vxi11_link *link);
int16_t vxi11_link_local(struct vxi11_link *link);
/* The device's lock, waiting up to wait_ms (0: at once) for another
 * link's to go: VXI11_DEVICE_LOCKED when it did not.  The lock is the
 * link's until vxi11_link_unlock or its close; other links' calls get
 * VXI11_DEVICE_LOCKED, or wait for it up to their lock wait. */
int16_t vxi11_link_lock(struct vxi11_link *link, int32_t wait_ms);
int16_t vxi11_link_unlock(struct vxi11_link *link);
/* From another thread: ends the link's call under way (see Abort). */
int16_t vxi11_link_abort(struct vxi11_link *link);

/* Enables (non-zero) or disables the device's service requests, with the
 * handle of 1 to 40 bytes that names them (VXI11_E_BAD_ARGUMENT for
 * another length, or one another link of the unit has). */
int16_t vxi11_link_enable_srq(struct vxi11_link *link, int32_t enable,
                              const void *handle, int32_t length);
/* Waits up to timeout_ms for a service request of the link; *count takes
 * those that came since the last take (VXI11_OK), or is 0
 * (VXI11_E_TIMEOUT). */
int16_t vxi11_link_wait_srq(struct vxi11_link *link, int32_t timeout_ms,
                            int32_t *count);
/* The link's service requests go to `callback` (NULL: back to
 * vxi11_link_wait_srq). */
int16_t vxi11_link_on_srq(struct vxi11_link *link, vxi11_srq_callback callback,
                          void *user);

/* The gateway's GPIB bus, on a link to "gpib0" (device_docmd). */
int16_t vxi11_bus_ifc(struct vxi11_link *bus);
int16_t vxi11_bus_ren(struct vxi11_link *bus, int32_t on);
/* Sends command bytes with ATN asserted (VXI11_GPIB_...). */
int16_t vxi11_bus_command(struct vxi11_link *bus, const uint8_t *bytes,
                          int32_t count);
int16_t vxi11_bus_status(struct vxi11_link *bus, int32_t which, int32_t *value);
/* Sets the gateway's own bus address (0..30). */
int16_t vxi11_bus_address(struct vxi11_link *bus, int32_t address);
/* Passes control to the device at `address` (0..30). */
int16_t vxi11_bus_pass_control(struct vxi11_link *bus, int32_t address);
/* The primary addresses where a device listens: each address but the
 * gateway's own is addressed to listen and the bus's NDAC line read;
 * *count of them go into addresses[0, capacity), ascending. */
int16_t vxi11_bus_find_listeners(struct vxi11_link *bus, int32_t *addresses,
                                 int32_t capacity, int32_t *count);

#ifdef __cplusplus
}
#endif

#endif
