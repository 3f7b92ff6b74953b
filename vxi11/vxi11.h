/*
 * The instrument library: VXI-11 links and device I/O, server discovery and
 * the model 5246 gateway's configuration service, over ONC RPC.
 *
 * Buffer rules, shared by every operation that returns text:
 *   - the caller owns the buffer and fills it with blanks to a fixed length
 *     (VXI11_NAME_LEN, VXI11_MAC_LEN, VXI11_IFNAME_LEN, or the length word of
 *     vxi11_device_read);
 *   - the library writes from the buffer's start and never past that length;
 *     a text it writes ends in one NUL, and the rest of the buffer is left as
 *     it was;
 *   - the caller takes the whole buffer back.
 *
 * Statuses are 16-bit signed: 0 success, a positive VXI-11 or unit error code
 * as the unit returned it, or a negative code of the library's own (the
 * table below).  vxi11_find_server is the exception: it returns a server count,
 * or exactly -1 for every failure.
 *
 * The MAC text: every unit of the model shares a fixed three-byte prefix, so
 * the unit's own part is three bytes, written as "hh:hh:hh" (upper-case hex,
 * eight characters) and one NUL.  vxi11_mac_address mode 1 takes the same form
 * back (lower-case hex is accepted too) and leaves the buffer as it was.
 *
 * The library holds one connection, to one server, at a time: the first
 * vxi11_create_link with a host name opens it (dropping any other connection at
 * once, without waiting for its unit: a unit ends the links of a connection
 * that closes); vxi11_disconnect closes it and ends every link on it.
 *
 * Every call returns within a bound that holds whatever the unit does
 * (answers late, a little at a time, or never), with CONNECT and IO the
 * connect and I/O time-outs (2000 and 3000 ms unless a test changes them)
 * and MARGIN VXI11_CALL_MARGIN_MS:
 *   - vxi11_find_server: the discovery time (800 ms);
 *   - vxi11_flash_file and vxi11_flash_webservice: CONNECT + 2 * MARGIN + (1 +
 *     VXI11_PROGRAM_IO_TIMES) * IO, plus VXI11_CHUNK_MS for each page and
 *     for each VXI11_CHUNK_BYTES (8 KiB) or part of them sent (a factory
 *     image of 48 KiB: 22.6 s);
 *   - vxi11_probe: its wait_ms;
 *   - vxi11_query: CONNECT + 2 * (IO + MARGIN) (10 s);
 *   - every other call: CONNECT + IO + MARGIN (6 s).
 * Inside a call, connecting (the name look-up, the portmapper and the
 * connections) ends CONNECT after the call began; each RPC waits IO + MARGIN
 * at most and gives the unit an I/O time-out that ends MARGIN before ours,
 * but for the step that ends a transfer: the unit erases and programs the
 * area (or stores the pages) before it answers, which on a unit takes
 * seconds, so that step waits VXI11_PROGRAM_IO_TIMES * IO + MARGIN.
 * A unit that misses the deadline gives VXI11_E_TIMEOUT; one that answers a
 * read or a write with fewer than VXI11_MIN_PIECE bytes (or than were asked
 * for, if less) without ending it, VXI11_MAX_SHORT_PIECES times in one
 * call, gives VXI11_E_BAD_REPLY at once.  vxi11_disconnect ends all links
 * within its one bound: those that it did not reach in time end with the
 * connection.
 *
 * Host names: a dotted address is taken as it is; a name is looked up with
 * the system's resolver on a helper thread, waited for until CONNECT after
 * the call began, then given up as VXI11_E_HOST.  A look-up given up goes
 * on in the background until the resolver ends it; the next name waits for
 * it first (within its own deadline), so at most one runs at a time.
 *
 * Not thread-safe: one caller thread.  The session API (vxi11_session.h)
 * is the library for programs of many threads and many links; these calls
 * run on it, one context of their own.
 *
 * Names: every call begins with vxi11_, so that none can take the name of
 * another library's function (reboot(2) of the C library, for one).  The
 * library's first release named most calls without it (reboot, create_link,
 * findVXIserver, ...).  Programs linked against those names go on running:
 * the library still exports them, as versions VXI11_1 that no new link
 * binds to.  A program written with them compiles with VXI11_OLD_NAMES
 * defined before this header is included, which declares each old name as
 * an inline function that calls its new one (and so may not be combined
 * with <sys/reboot.h>).
 */
#ifndef VXI11_VXI11_H
#define VXI11_VXI11_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The figures of the bounds above. */
enum {
  VXI11_CALL_MARGIN_MS = 1000,
  VXI11_CHUNK_MS = 100,
  VXI11_CHUNK_BYTES = 8192,
  VXI11_PROGRAM_IO_TIMES = 5,
  VXI11_MIN_PIECE = 256,
  VXI11_MAX_SHORT_PIECES = 8,
  VXI11_PROBE_MAX_MS = 60000,
};

enum {
  VXI11_NAME_LEN = 100,  /* server name buffer of vxi11_find_server */
  VXI11_MAC_LEN = 11,    /* MAC text buffer of vxi11_mac_address */
  VXI11_IFNAME_LEN = 10, /* interface name buffer of vxi11_interface_name */
};

/* Flags of vxi11_device_write and vxi11_device_read (VXI-11 Device_Flags). */
enum {
  VXI11_FLAG_WAITLOCK = 0x01,
  VXI11_FLAG_END = 0x08,
  VXI11_FLAG_TERMCHRSET = 0x80,
};

/* Flash areas of vxi11_flash_file. */
enum {
  VXI11_AREA_BOOT = -1,
  VXI11_AREA_PROGRAM0 = 100, /* factory code */
  VXI11_AREA_PROGRAM1 = 101, /* user program */
};

/* vxi11_mac_address modes. */
enum { VXI11_MAC_READ = 0, VXI11_MAC_WRITE = 1 };

/*
 * The status table.  Positive codes 1..29 are the VXI-11 core channel's
 * Device_ErrorCode values; 100..199 are the gateway's configuration service
 * codes; negative codes are the library's own local failures.
 */
enum {
  VXI11_OK = 0,

  /* VXI-11 core channel errors, as the unit returns them */
  VXI11_SYNTAX_ERROR = 1,
  VXI11_DEVICE_NOT_ACCESSIBLE = 3,
  VXI11_INVALID_LINK = 4,
  VXI11_PARAMETER_ERROR = 5,
  VXI11_CHANNEL_NOT_ESTABLISHED = 6,
  VXI11_NOT_SUPPORTED = 8,
  VXI11_OUT_OF_RESOURCES = 9,
  VXI11_DEVICE_LOCKED = 11,
  VXI11_NO_LOCK_HELD = 12,
  VXI11_IO_TIMEOUT = 15,
  VXI11_IO_ERROR = 17,
  VXI11_INVALID_ADDRESS = 21,
  VXI11_ABORT = 23,
  VXI11_CHANNEL_ALREADY_ESTABLISHED = 29,

  /* Gateway configuration service errors, as the unit returns them */
  VXI11_GW_BAD_AREA = 101,     /* no such flash area */
  VXI11_GW_BAD_IMAGE = 102,    /* header, model or area refused by the unit */
  VXI11_GW_BAD_CRC = 103,      /* transfer did not match its CRC-32 */
  VXI11_GW_NO_TRANSFER = 104,  /* chunk or end without a begun transfer */
  VXI11_GW_FLASH_FAILED = 105, /* programming the area failed */
  VXI11_GW_BAD_MAC = 106,      /* MAC text not of the form hh:hh:hh */
  VXI11_GW_SAVE_FAILED = 107,  /* commit could not save */
  VXI11_GW_BUSY = 108,         /* reboot pending or another transfer */
  VXI11_GW_BAD_NAME = 109,     /* web page name refused */
  VXI11_GW_REFUSED = 110,      /* refused (fault injected or unit state) */

  /* The library's own */
  VXI11_E_FAILED = -1,           /* generic failure; discovery's only code */
  VXI11_E_NOT_CONNECTED = -2,    /* no connection: create a link first */
  VXI11_E_TIMEOUT = -3,          /* the unit did not answer in time */
  VXI11_E_CONNECT = -4,          /* host unreachable or connection refused */
  VXI11_E_NO_SERVICE = -5,       /* program not registered on the host */
  VXI11_E_RPC = -6,              /* RPC failure other than time-out */
  VXI11_E_BAD_REPLY = -7,        /* reply malformed or out of bounds */
  VXI11_E_BAD_ARGUMENT = -8,     /* argument refused before sending */
  VXI11_E_DISCONNECTED = -9,     /* the unit dropped the connection */
  VXI11_E_UNKNOWN_LINK = -10,    /* link id not held by the library */
  VXI11_E_HOST = -11,            /* host name unknown or not resolved in time */
  VXI11_E_RESOURCE = -12,        /* resource string not of the form taken */
  VXI11_E_FILE_MISSING = -20,    /* image or web page file not found */
  VXI11_E_FILE_UNREADABLE = -21, /* file exists but cannot be read */
  VXI11_E_IMAGE_HEADER = -22,    /* image header missing or invalid */
  VXI11_E_IMAGE_AREA = -23,      /* image made for another flash area */
  VXI11_E_IMAGE_MODEL = -24,     /* image made for another model */
  VXI11_E_IMAGE_CRC = -25,       /* image payload does not match its CRC */
  VXI11_E_FILE_NAME = -26,       /* file name with a folder, or empty */
  VXI11_E_FILE_TOO_LARGE = -27,  /* file larger than the unit's area */
  VXI11_E_FILE_TYPE = -28,       /* a link, folder or device, not a file */
  VXI11_E_IMAGE_LENGTH = -29,    /* payload shorter or longer than said */
  VXI11_E_PAGE_REPEATED = -30,   /* a web page named twice in the list */
};

/* One line of text for a status, never NULL. */
const char *vxi11_status_text(int status);

/* Discovery.  Index 0 searches the LAN and returns the number of servers
 * (or -1), writing name 0 into the buffer; index i writes name i, returning
 * 0, or -1 when there is no such name.  Names are dotted IPv4 addresses in
 * ascending numeric order.  The search asks again every 100 ms through its
 * window, so a server that comes up while it runs is found by it. */
int32_t vxi11_find_server(int32_t index, char *name /* VXI11_NAME_LEN */);

/* Whether the server at a dotted IPv4 address answers: its portmapper is
 * asked for the core program's port, again every 50 ms, until it names one
 * (VXI11_OK, as soon as it does) or wait_ms (0 to VXI11_PROBE_MAX_MS) have
 * passed (VXI11_E_TIMEOUT).  VXI11_E_BAD_ARGUMENT for anything but a dotted
 * address: nothing is looked up.  Touches no link or connection; a caller
 * waiting for a rebooting unit learns it is back sooner than a search's
 * window tells. */
int16_t vxi11_probe(const char *address, int32_t wait_ms);

/* A name that is not empty opens the connection to that host (closing any
 * other) and links to device "inst0"; an empty name links to the first
 * instrument interface over the open connection.  The three integers are
 * passed as the VXI-11 create_link's clientId, lockDevice and lock_timeout. */
int16_t vxi11_create_link(const char *name, int32_t client_id,
                          int32_t lock_device, int32_t lock_timeout_ms,
                          int32_t *link_id);
int16_t vxi11_destroy_link(int32_t link_id);
int16_t vxi11_disconnect(void);

/* Name of the gateway's instrument interface `which`, e.g. "inst0". */
int16_t vxi11_interface_name(int32_t which, char *name /* VXI11_IFNAME_LEN */);

/* Sends the whole NUL-terminated text, continuing partial writes; `flags`
 * VXI11_FLAG_END marks the last byte as the end of the message. */
int16_t vxi11_device_write(int32_t link_id, int32_t flags, const char *text);

/* Reads one reply of at most *length bytes into the buffer (no NUL added);
 * *length becomes the count written.  With VXI11_FLAG_TERMCHRSET the read
 * also ends at `term`.  A reply longer than the buffer is read on to its end
 * and the rest discarded. */
int16_t vxi11_device_read(int32_t link_id, int32_t flags, char *buffer,
                          int32_t *length, uint8_t term);

/* A query: vxi11_device_write of the whole text with VXI11_FLAG_END, then
 * vxi11_device_read of its reply with `flags` and `term` into the buffer of
 * *length bytes, in one call.  The read is sent right behind the write, so
 * the reply comes a round trip sooner than with the two calls.  Statuses as
 * the two calls give them: the write's when it fails (then *length is 0;
 * the read that went with it is answered by the unit, normally with its
 * I/O time-out, and that answer is waited for and dropped, within the
 * bound, so it cannot take a later message's reply), else the read's. */
int16_t vxi11_query(int32_t link_id, const char *text, int32_t flags,
                    char *buffer, int32_t *length, uint8_t term);

/* VXI-11 gateway "bus status" (device_docmd 0x020001) with `which`. */
int16_t vxi11_query_bus_status(int32_t link_id, int32_t which, int32_t *status);

/* mode 0 reads the MAC text into the buffer; mode 1 writes its text. */
int16_t vxi11_mac_address(int32_t mode, char *mac /* VXI11_MAC_LEN */);

/* Programs a flash area from an image file named without a folder, read
 * from the working directory and checked before anything is sent. */
int16_t vxi11_flash_file(int32_t area, const char *file_name);

/* Loads the web pages named in the ':'-joined list (files in the working
 * directory), all or nothing. */
int16_t vxi11_flash_webservice(char *names);

/* Checks an image file as vxi11_flash_file does before it sends anything,
 * and sends nothing: no connection is needed.  VXI11_OK, or the status
 * vxi11_flash_file would return for the file. */
int16_t vxi11_check_image(int32_t area, const char *file_name);

/* Checks the web pages of a ':'-joined list as vxi11_flash_webservice does
 * before it sends anything, and sends nothing. */
int16_t vxi11_check_webservice(const char *names);

int16_t vxi11_commit_config(void);
int16_t vxi11_reboot(void);

/* Settings for tests and tools only; the utility never calls this.  A zero
 * or NULL field keeps the built-in default. */
struct vxi11_test_options {
  uint16_t portmapper_port;     /* default 111 */
  int32_t discovery_ms;         /* default 800 */
  int32_t io_timeout_ms;        /* default 3000: each RPC's reply deadline */
  int32_t connect_timeout_ms;   /* default 2000 */
  const char *discovery_target; /* one address to ask instead of broadcasting */
};
void vxi11_set_test_options(const struct vxi11_test_options *options);

/*
 * The session API's calls, declared and documented in vxi11_session.h with
 * each call's bound, and declared here as well, so that this header names
 * every call the library exports.  Include vxi11_session.h to use them.
 */
struct vxi11_context;
struct vxi11_link;
int16_t vxi11_context_new(struct vxi11_context **context);
int16_t vxi11_context_free(struct vxi11_context *context);
int16_t vxi11_context_set(struct vxi11_context *context, int32_t option,
                          int32_t value);
int16_t vxi11_link_open(struct vxi11_context *context, const char *resource,
                        int32_t flags, struct vxi11_link **link);
int16_t vxi11_link_close(struct vxi11_link *link);
int16_t vxi11_link_set(struct vxi11_link *link, int32_t option, int32_t value);
int16_t vxi11_link_write(struct vxi11_link *link, const void *data,
                         int32_t size, int32_t end, int32_t *written);
int16_t vxi11_link_read(struct vxi11_link *link, void *buffer, int32_t size,
                        int32_t *count, int32_t *reason);
int16_t vxi11_link_query(struct vxi11_link *link, const char *message,
                         void *buffer, int32_t size, int32_t *count,
                         int32_t *reason);
int16_t vxi11_link_readstb(struct vxi11_link *link, uint8_t *stb);
int16_t vxi11_link_trigger(struct vxi11_link *link);
int16_t vxi11_link_clear(struct vxi11_link *link);
int16_t vxi11_link_remote(struct vxi11_link *link);
int16_t vxi11_link_local(struct vxi11_link *link);
int16_t vxi11_link_lock(struct vxi11_link *link, int32_t wait_ms);
int16_t vxi11_link_unlock(struct vxi11_link *link);
int16_t vxi11_link_abort(struct vxi11_link *link);
int16_t vxi11_link_enable_srq(struct vxi11_link *link, int32_t enable,
                              const void *handle, int32_t length);
int16_t vxi11_link_wait_srq(struct vxi11_link *link, int32_t timeout_ms,
                            int32_t *count);
int16_t vxi11_link_on_srq(struct vxi11_link *link,
                          void (*callback)(struct vxi11_link *link,
                                           int32_t count, void *user),
                          void *user);
int16_t vxi11_bus_ifc(struct vxi11_link *bus);
int16_t vxi11_bus_ren(struct vxi11_link *bus, int32_t on);
int16_t vxi11_bus_command(struct vxi11_link *bus, const uint8_t *bytes,
                          int32_t count);
int16_t vxi11_bus_status(struct vxi11_link *bus, int32_t which, int32_t *value);
int16_t vxi11_bus_address(struct vxi11_link *bus, int32_t address);
int16_t vxi11_bus_pass_control(struct vxi11_link *bus, int32_t address);
int16_t vxi11_bus_find_listeners(struct vxi11_link *bus, int32_t *addresses,
                                 int32_t capacity, int32_t *count);

#ifdef VXI11_OLD_NAMES
/* The first release's names, for programs written with them (see Names
 * above).  New code uses the vxi11_ names. */
static inline int32_t findVXIserver(int32_t index, char *name) {
  return vxi11_find_server(index, name);
}
static inline int16_t create_link(const char *name, int32_t client_id,
                                  int32_t lock_device, int32_t lock_timeout_ms,
                                  int32_t *link_id) {
  return vxi11_create_link(name, client_id, lock_device, lock_timeout_ms,
                           link_id);
}
static inline int16_t destroy_link(int32_t link_id) {
  return vxi11_destroy_link(link_id);
}
static inline int16_t disconnectEth488(void) { return vxi11_disconnect(); }
static inline int16_t interface_name(int32_t which, char *name) {
  return vxi11_interface_name(which, name);
}
static inline int16_t device_write(int32_t link_id, int32_t flags,
                                   const char *text) {
  return vxi11_device_write(link_id, flags, text);
}
static inline int16_t device_read(int32_t link_id, int32_t flags, char *buffer,
                                  int32_t *length, uint8_t term) {
  return vxi11_device_read(link_id, flags, buffer, length, term);
}
static inline int16_t queryBusStatus(int32_t link_id, int32_t which,
                                     int32_t *status) {
  return vxi11_query_bus_status(link_id, which, status);
}
static inline int16_t mac_address(int32_t mode, char *mac) {
  return vxi11_mac_address(mode, mac);
}
static inline int16_t flash_file(int32_t area, const char *file_name) {
  return vxi11_flash_file(area, file_name);
}
static inline int16_t flash_webservice(char *names) {
  return vxi11_flash_webservice(names);
}
static inline int16_t commit_config(void) { return vxi11_commit_config(); }
static inline int16_t reboot(void) { return vxi11_reboot(); }
#endif /* VXI11_OLD_NAMES */

#ifdef __cplusplus
}
#endif

#endif
