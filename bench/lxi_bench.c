/* The same figures through liblxi, an independent VXI-11 client:
 *   lxi_bench query HOST N        N send+receive pairs on one link
 *   lxi_bench link HOST N         N connects, each to its reply
 *   lxi_bench threads HOST T Q    T threads, one link each to instrument
 *                                 T of session_bench's bus, Q queries each:
 *                                 "lxi_queries_per_second", "lxi_wrong" */
#include <lxi.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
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
    /* The time is taken before the check and the disconnect, so a sample holds the connect alone. */
    const double took = benchNowUs() - start;
    if (device < 0) return 1;
    benchSample("lxi_link", took);
    lxi_disconnect(device);
  }
  return 0;
}

/* One thread's orders and results. The thread alone writes its two counters, and threads() reads
   them after the join, so they need no lock. */
struct worker {
  const char *host;
  int instrument, queries;
  int wrong, errors;
};

/* Together these form a starting gate: each worker raises `ready_count` once its connect has
   returned, then spins until main sets `go`. */
static atomic_int ready_count;
static atomic_int go;

static void *work(void *arg) {
  struct worker *w = arg;
  char name[32], expected[64], reply[128];
  /* Spreads the instruments ten to a first address: instrument 23 is "gpib0,3,3" and must answer
     "BENCH,DEV-23,23,1.0". As each identity differs, a reply that belongs to another link shows up
     as wrong. */
  snprintf(name, sizeof name, "gpib0,%d,%d", 1 + w->instrument / 10,
           w->instrument % 10);
  snprintf(expected, sizeof expected, "BENCH,DEV-%d,%d,1.0\n", w->instrument,
           w->instrument);
  const int device = lxi_connect(w->host, 0, name, kTimeoutMs, VXI11);
  /* Counted even when the connect failed, or main would wait forever for the missing worker. Such
     a worker then books all its queries as errors. */
  atomic_fetch_add(&ready_count, 1);
  while (!atomic_load(&go)) sched_yield();
  if (device < 0) {
    w->errors = w->queries;
    return NULL;
  }
  for (int q = 0; q < w->queries; ++q) {
    int n;
    /* One byte is held back for the NUL that strcmp needs, as lxi_receive returns a length and not
       a C string. */
    if (lxi_send(device, kQuery, (int)strlen(kQuery), kTimeoutMs) < 0 ||
        (n = lxi_receive(device, reply, sizeof reply - 1, kTimeoutMs)) < 0) {
      ++w->errors;
      continue;
    }
    reply[n] = 0;
    if (strcmp(reply, expected) != 0) ++w->wrong;
  }
  lxi_disconnect(device);
  return NULL;
}

static int threads(const char *host, int n, int queries) {
  pthread_t *ids = calloc((size_t)n, sizeof *ids);
  struct worker *workers = calloc((size_t)n, sizeof *workers);
  if (!ids || !workers) return 1;
  for (int t = 0; t < n; ++t) {
    workers[t] = (struct worker){host, t, queries, 0, 0};
    if (pthread_create(&ids[t], NULL, work, &workers[t]) != 0) return 1;
  }
  while (atomic_load(&ready_count) < n) sched_yield();
  /* The clock starts after all connects and just before the gate opens, so link set-up stays out
     of the rate, while the disconnects before the last join are in it. */
  const double start = benchNowUs();
  atomic_store(&go, 1);
  int wrong = 0, errors = 0;
  for (int t = 0; t < n; ++t) {
    pthread_join(ids[t], NULL);
    wrong += workers[t].wrong;
    errors += workers[t].errors;
  }
  const double took = benchNowUs() - start;
  /* The rate is all queries asked for over the elapsed seconds: 4 threads of 1000 queries in 2 s
     give 2000. Failed and wrong ones are included, so read it beside the other two figures. */
  printf("lxi_queries_per_second %.1f\nlxi_wrong %d\nlxi_errors %d\n",
         (double)n * queries / (took / 1e6), wrong, errors);
  free(ids);
  free(workers);
  return errors == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  /* liblxi must be initialised before any of its other calls, so this comes ahead of the choice of
     mode. */
  lxi_init();
  if (argc == 4 && strcmp(argv[1], "query") == 0)
    return queries(argv[2], atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "link") == 0)
    return links(argv[2], atoi(argv[3]));
  if (argc == 5 && strcmp(argv[1], "threads") == 0)
    return threads(argv[2], atoi(argv[3]), atoi(argv[4]));
  fprintf(stderr, "usage: lxi_bench query|link HOST N | threads HOST T Q\n");
  return 2;
}
