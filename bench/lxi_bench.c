/* The same figures through liblxi, an independent VXI-11 client:
 *   lxi_bench query HOST N   N send+receive pairs on one link
 *   lxi_bench link HOST N    N connects, each to its reply */
#include <lxi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/samples.h"

enum { kTimeoutMs = 3000 };
static const char kQuery[] = "*IDN?\n";

static int queries(const char *host, int n) {
  char reply[256];
  const int device = lxi_connect(host, 0, "inst0", kTimeoutMs, VXI11);
  if (device < 0) return 1;
  for (int i = 0; i < n; ++i) {
    const double start = benchNowUs();
    if (lxi_send(device, kQuery, (int)strlen(kQuery), kTimeoutMs) < 0 ||
        lxi_receive(device, reply, sizeof reply, kTimeoutMs) < 0)
      return 1;
    benchSample("lxi_two_calls", benchNowUs() - start);
  }
  lxi_disconnect(device);
  return 0;
}

static int links(const char *host, int n) {
  for (int i = 0; i < n; ++i) {
    const double start = benchNowUs();
    const int device = lxi_connect(host, 0, "inst0", kTimeoutMs, VXI11);
    const double took = benchNowUs() - start;
    if (device < 0) return 1;
    benchSample("lxi_link", took);
    lxi_disconnect(device);
  }
  return 0;
}

int main(int argc, char **argv) {
  lxi_init();
  if (argc == 4 && strcmp(argv[1], "query") == 0)
    return queries(argv[2], atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "link") == 0)
    return links(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: lxi_bench query|link HOST N\n");
  return 2;
}
