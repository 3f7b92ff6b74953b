/* A program written with the first release's names, built against today's
 * header with VXI11_OLD_NAMES: each old name compiles, with its old
 * arguments, and is its vxi11_ call. */
#define VXI11_OLD_NAMES
#include <stdio.h>
#include <vxi11/vxi11.h>

#include "calls.h"

int main(void) {
  int failures = 0;
#define CHECK(old, new, status, args)                                      \
  {                                                                        \
    const int got = old args;                                              \
    printf("%-17s %4d\n", #old, got);                                      \
    if (got != (status)) {                                                 \
      printf("FAIL %s: status %d, %s gives %d\n", #old, got, #new,         \
             (int)(status));                                               \
      ++failures;                                                          \
    }                                                                      \
  }
  GW_RENAMED_CALLS(CHECK)
#undef CHECK
  printf("%s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
