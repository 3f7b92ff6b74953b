/* The floors: what plain TCP does with the same bytes on the same path.
 *   raw_tcp serve PORT REPLY...       answers the k-th record of a
 *                                     connection with REPLY[k % count]
 *   raw_tcp exchange HOST PORT N CALL...
 *                                     N times: each CALL sent as a record
 *                                     and its reply awaited
 *   raw_tcp sink PORT                 reads each connection to its end,
 *                                     then answers one byte
 *   raw_tcp bulk HOST PORT FILE       reads FILE and sends it whole, and
 *                                     waits for the sink's byte; the file
 *                                     is read as the library reads an
 *                                     image, into huge pages from 2 MiB
 * Records carry ONC RPC's 4-byte mark; files hold the bare messages.  Every
 * socket has TCP_NODELAY, as an RPC client's small calls need. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/samples.h"

struct Bytes {
  char *data;
  size_t size;
};

static int die(const char *what) {
  perror(what);
  exit(1);
}

enum { kHugePage = 2 << 20 };

static struct Bytes readFile(const char *name) {
  struct Bytes b = {NULL, 0};
  const int fd = open(name, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) die(name);
  b.size = (size_t)st.st_size;
  if (b.size + 4 >= kHugePage) {
    const size_t whole = (b.size + 4 + kHugePage - 1) / kHugePage * kHugePage;
    b.data = aligned_alloc(kHugePage, whole);
    madvise(b.data, whole, MADV_HUGEPAGE);
  } else {
    b.data = malloc(b.size + 4);
  }
  for (size_t got = 0; got < b.size;) {
    const ssize_t n = read(fd, b.data + got, b.size - got);
    if (n <= 0) die(name);
    got += (size_t)n;
  }
  close(fd);
  return b;
}

/* The message behind its record mark. */
static struct Bytes record(struct Bytes message) {
  struct Bytes r = {malloc(message.size + 4), message.size + 4};
  const uint32_t mark = htonl(0x80000000u | (uint32_t)message.size);
  memcpy(r.data, &mark, 4);
  memcpy(r.data + 4, message.data, message.size);
  return r;
}

static void sendAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) die("send");
    data += n;
    size -= (size_t)n;
  }
}

static int readExactly(int fd, char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

/* One whole record of one fragment into `buffer`; 0 at the end. */
static int readRecord(int fd, char *buffer, size_t capacity) {
  uint32_t mark;
  if (!readExactly(fd, (char *)&mark, 4)) return 0;
  const size_t size = ntohl(mark) & 0x7FFFFFFFu;
  return size <= capacity && readExactly(fd, buffer, size);
}

static void noDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

static int listenOn(const char *port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in at = {0};
  at.sin_family = AF_INET;
  at.sin_port = htons((unsigned short)atoi(port));
  if (bind(fd, (struct sockaddr *)&at, sizeof at) != 0 || listen(fd, 8) != 0)
    die("listen");
  return fd;
}

static int connectTo(const char *host, const char *port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)atoi(port));
  if (inet_pton(AF_INET, host, &to.sin_addr) != 1 ||
      connect(fd, (struct sockaddr *)&to, sizeof to) != 0)
    die("connect");
  noDelay(fd);
  return fd;
}

static int serve(const char *port, int count, char **files) {
  struct Bytes replies[8];
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) replies[i] = record(readFile(files[i]));
  static char buffer[1 << 20];
  const int listener = listenOn(port);
  for (;;) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    noDelay(fd);
    for (int k = 0; readRecord(fd, buffer, sizeof buffer); ++k)
      sendAll(fd, replies[k % count].data, replies[k % count].size);
    close(fd);
  }
}

static int exchange(const char *host, const char *port, int n, int count,
                    char **files) {
  struct Bytes calls[8];
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) calls[i] = record(readFile(files[i]));
  static char buffer[1 << 20];
  const int fd = connectTo(host, port);
  for (int i = 0; i < n; ++i) {
    const double start = benchNowUs();
    for (int c = 0; c < count; ++c) {
      sendAll(fd, calls[c].data, calls[c].size);
      if (!readRecord(fd, buffer, sizeof buffer)) die("reply");
    }
    benchSample("raw_exchanges", benchNowUs() - start);
  }
  close(fd);
  return 0;
}

static int sink(const char *port) {
  static char buffer[1 << 16];
  const int listener = listenOn(port);
  for (;;) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    sendAll(fd, "!", 1);
    close(fd);
  }
}

static int bulk(const char *host, const char *port, const char *file) {
  const double start = benchNowUs();
  const struct Bytes b = readFile(file);
  const int fd = connectTo(host, port);
  sendAll(fd, b.data, b.size);
  shutdown(fd, SHUT_WR);
  char ack;
  if (!readExactly(fd, &ack, 1)) die("ack");
  benchSample("raw_bulk", benchNowUs() - start);
  close(fd);
  return 0;
}

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  if (!strcmp(mode, "serve") && argc >= 4) return serve(argv[2], argc - 3, argv + 3);
  if (!strcmp(mode, "exchange") && argc >= 6)
    return exchange(argv[2], argv[3], atoi(argv[4]), argc - 5, argv + 5);
  if (!strcmp(mode, "sink") && argc == 3) return sink(argv[2]);
  if (!strcmp(mode, "bulk") && argc == 5) return bulk(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: see the head of raw_tcp.c\n");
  return 2;
}
