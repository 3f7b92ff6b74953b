/* What every measuring program of bench/ prints: one sample a line,
 * "LABEL MICROSECONDS", for run.py to gather.  C, so the peers' programs
 * share it. */
#ifndef BENCH_SAMPLES_H
#define BENCH_SAMPLES_H

#include <stdio.h>
#include <time.h>

static inline double benchNowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static inline void benchSample(const char *label, double us) {
  printf("%s %.1f\n", label, us);
}

#endif
