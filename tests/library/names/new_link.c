/* A program of today, linked against libvxi11 with <sys/reboot.h> beside
 * <vxi11/vxi11.h> (that it compiles is the first check): its reboot is the
 * C library's reboot(2), each vxi11_ name is the library's default
 * version, and each old name is left to whoever else defines it, but
 * still found in the library at version VXI11_1 for the programs linked
 * against the first release.  Nothing here calls reboot(2); the library's
 * calls run with arguments that reach no unit (calls.h). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <stdio.h>
#include <sys/reboot.h>
#include <vxi11/vxi11.h>

#include "calls.h"

static int failures;

static void fail(const char *name, const char *what) {
  printf("FAIL %s: %s\n", name, what);
  ++failures;
}

/* The start of the loaded object that holds `address`, or NULL. */
static void *objectOf(const void *address) {
  Dl_info info;
  if (address == NULL || dladdr(address, &info) == 0) return NULL;
  return info.dli_fbase;
}

static const char *fileOf(const void *address) {
  Dl_info info;
  if (address == NULL || dladdr(address, &info) == 0) return "(none)";
  return info.dli_fname;
}

int main(void) {
  void *const libvxi11 = objectOf((const void *)vxi11_status_text);
  /* Not printf: a sanitizer's runtime puts its own in front of it. */
  void *const libc = objectOf((const void *)gnu_get_libc_version);
  if (libvxi11 == NULL || libc == NULL || libvxi11 == libc) {
    printf("FAIL: libvxi11 and the C library not told apart\n");
    return 1;
  }

  /* This program's own reference, as the dynamic linker bound it. */
  if (objectOf((const void *)reboot) != libc)
    fail("reboot", "the program's reboot is not the C library's");
  if (objectOf(dlsym(RTLD_DEFAULT, "reboot")) != libc)
    fail("reboot", "dlsym finds a reboot outside the C library");
  printf("reboot: %s\n", fileOf((const void *)reboot));

#define CHECK(old, new, status, args)                                        \
  {                                                                          \
    void *const bound = (void *)new;                                         \
    if (objectOf(bound) != libvxi11) fail(#new, "not bound to libvxi11");    \
    if (dlsym(RTLD_DEFAULT, #new) != bound)                                  \
      fail(#new, "dlsym finds another definition");                          \
    if (dlvsym(RTLD_DEFAULT, #new, "VXI11_1.2") != bound)                    \
      fail(#new, "not the default version VXI11_1.2");                       \
    if (objectOf(dlsym(RTLD_DEFAULT, #old)) == libvxi11)                     \
      fail(#old, "libvxi11 gives the old name to a new lookup");             \
    if (objectOf(dlvsym(RTLD_DEFAULT, #old, "VXI11_1")) != libvxi11)         \
      fail(#old, "not in libvxi11 at VXI11_1");                              \
    const int got = new args;                                                \
    if (got != (status)) fail(#new, "unexpected status");                    \
    printf("%-17s %-23s %4d\n", #old, #new, got);                            \
  }
  GW_RENAMED_CALLS(CHECK)
#undef CHECK

  printf("%s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
