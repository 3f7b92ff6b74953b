/* A program as one linked against the library's first release is: its
 * references name the old calls at version VXI11_1 (reboot@VXI11_1), as
 * that release's default versions left them.  Each must still resolve in
 * libvxi11 and behave as its vxi11_ name.  A reference is called only once
 * it is seen to lie in libvxi11, so that no fault can reach reboot(2). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <vxi11/vxi11.h>

#include "calls.h"

/* old_<name>, a reference to <name>@VXI11_1 with its call's type. */
#define DECLARE(old, new, status, args)  \
  __typeof__(new) old_##old;             \
  __asm__(".symver old_" #old ", " #old "@VXI11_1");
GW_RENAMED_CALLS(DECLARE)
#undef DECLARE

static void *objectOf(const void *address) {
  Dl_info info;
  if (address == NULL || dladdr(address, &info) == 0) return NULL;
  return info.dli_fbase;
}

int main(void) {
  void *const libvxi11 = objectOf((const void *)vxi11_status_text);
  int failures = 0;
#define CHECK(old, new, status, args)                                     \
  {                                                                       \
    void *const bound = (void *)old_##old;                                \
    if (libvxi11 == NULL || objectOf(bound) != libvxi11 ||                \
        bound != dlvsym(RTLD_DEFAULT, #old, "VXI11_1")) {                 \
      printf("FAIL %s@VXI11_1: not bound to libvxi11\n", #old);           \
      ++failures;                                                         \
    } else {                                                              \
      const int got = old_##old args;                                     \
      printf("%-25s %4d\n", #old "@VXI11_1", got);                        \
      if (got != (status)) {                                              \
        printf("FAIL %s@VXI11_1: status %d, %s gives %d\n", #old, got,    \
               #new, (int)(status));                                      \
        ++failures;                                                       \
      }                                                                   \
    }                                                                     \
  }
  GW_RENAMED_CALLS(CHECK)
#undef CHECK
  printf("%s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
