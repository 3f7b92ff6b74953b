/* Clients that keep a VXI-11 server busy, the same for every server:
 *   load_client HOST PORT CLIENTS SECONDS
 * Each client is a thread with a connection of its own straight to the
 * core channel's PORT (no portmapper), a link, and write+read queries back
 * to back until the time is up.  Prints "per_second N" for each whole
 * second, "latency_p50 US", "latency_p99 US" and "errors N". */
#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/samples.h"
#include "vxi11_core.h"

enum { kMaxClients = 64, kMaxSeconds = 60, kMaxLatencies = 1 << 20 };

/* The address and both times are set by main before any thread starts and only read after that, so
   they need no lock. The counters below them are shared and change only under `lock`. */
static struct sockaddr_in server;
static double startUs, endUs;
static long perSecond[kMaxSeconds];
static float latencies[kMaxLatencies];
static long latencyCount, errors;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* Books a query in the second in which it ended: one begun at 0.9 s that took 0.2 s counts in
   second 1. A failure adds only to `errors`, so callers without a time pass zeros. Once the
   latency table is full, queries still count per second but their latencies are dropped. */
static void count(double startedUs, double tookUs, int failed) {
  pthread_mutex_lock(&lock);
  if (failed) {
    ++errors;
  } else {
    const long second = (long)((startedUs + tookUs - startUs) / 1e6);
    if (second >= 0 && second < kMaxSeconds) ++perSecond[second];
    if (latencyCount < kMaxLatencies) latencies[latencyCount++] = (float)tookUs;
  }
  pthread_mutex_unlock(&lock);
}

static void *client(void *unused) {
  (void)unused;
  /* Each thread passes its own copy because clnttcp_create takes a writable address. RPC_ANYSOCK
     makes it open a new socket, so no two clients share a connection. */
  struct sockaddr_in to = server;
  int sock = RPC_ANYSOCK;
  CLIENT *c = clnttcp_create(&to, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, 0);
  if (c == NULL) {
    count(0, 0, 1);
    return NULL;
  }
  const struct timeval timeout = {3, 0};
  Create_LinkParms linkIn = {0, 0, 0, "inst0"};
  Create_LinkResp linkOut;
  memset(&linkOut, 0, sizeof linkOut);
  if (clnt_call(c, CORE_CREATE_LINK, (xdrproc_t)xdr_Create_LinkParms,
                (char *)&linkIn, (xdrproc_t)xdr_Create_LinkResp,
                (char *)&linkOut, timeout) != RPC_SUCCESS ||
      linkOut.error != 0) {
    count(0, 0, 1);
    return NULL;
  }
  char message[] = "*IDN?\n";
  while (benchNowUs() < endUs) {
    /* The 8 is the END flag and the 6 is the message length with its newline. In the read below,
       0x80 makes the newline end the reply. */
    Device_WriteParms w = {linkOut.lid, 3000, 0, 8, {6, message}};
    Device_WriteResp wOut;
    Device_ReadParms r = {linkOut.lid, 256, 3000, 0, 0x80, '\n'};
    Device_ReadResp rOut;
    memset(&wOut, 0, sizeof wOut);
    /* The zeroed data pointer tells the XDR decoder to allocate room for the reply, which
       clnt_freeres releases at the end of each round. After a failed write it is still null and
       there is nothing to free. */
    memset(&rOut, 0, sizeof rOut);
    const double start = benchNowUs();
    int failed =
        clnt_call(c, CORE_DEVICE_WRITE, (xdrproc_t)xdr_Device_WriteParms,
                  (char *)&w, (xdrproc_t)xdr_Device_WriteResp, (char *)&wOut,
                  timeout) != RPC_SUCCESS ||
        wOut.error != 0;
    /* Without a successful write no reply is due, and a read would only wait for its timeout. An
       empty reply counts as a failure too. */
    if (!failed)
      failed = clnt_call(c, CORE_DEVICE_READ, (xdrproc_t)xdr_Device_ReadParms,
                         (char *)&r, (xdrproc_t)xdr_Device_ReadResp,
                         (char *)&rOut, timeout) != RPC_SUCCESS ||
               rOut.error != 0 || rOut.data.data_len == 0;
    count(start, benchNowUs() - start, failed);
    clnt_freeres(c, (xdrproc_t)xdr_Device_ReadResp, (char *)&rOut);
  }
  clnt_destroy(c);
  return NULL;
}

static int byValue(const void *a, const void *b) {
  const float x = *(const float *)a, y = *(const float *)b;
  /* Compares instead of subtracting, since a difference such as 0.4 would become 0 as an int and
     make unequal values look equal. */
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: load_client HOST PORT CLIENTS SECONDS\n");
    return 2;
  }
  server.sin_family = AF_INET;
  server.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 2;
  int clients = atoi(argv[3]), seconds = atoi(argv[4]);
  /* A count out of range falls back to the default, not to the nearest limit: 100 clients become
     8. This also keeps the thread array and the per-second table within bounds. */
  if (clients < 1 || clients > kMaxClients) clients = 8;
  if (seconds < 1 || seconds > kMaxSeconds) seconds = 10;
  pthread_t threads[kMaxClients];
  startUs = benchNowUs();
  endUs = startUs + seconds * 1e6;
  for (int i = 0; i < clients; ++i)
    pthread_create(&threads[i], NULL, client, NULL);
  /* After the joins no thread writes any more, so the figures can be read and sorted without the
     lock. */
  for (int i = 0; i < clients; ++i) pthread_join(threads[i], NULL);
  for (int s = 0; s < seconds; ++s) printf("per_second %ld\n", perSecond[s]);
  qsort(latencies, (size_t)latencyCount, sizeof latencies[0], byValue);
  if (latencyCount > 0) {
    /* Indexes into the sorted values: of 200 latencies, p50 is entry 100 and p99 entry 198. */
    printf("latency_p50 %.1f\n", latencies[latencyCount / 2]);
    printf("latency_p99 %.1f\n", latencies[latencyCount * 99 / 100]);
  }
  printf("errors %ld\n", errors);
  return errors == 0 ? 0 : 1;
}
