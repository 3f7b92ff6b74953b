/* A program of someone else's on the installed libvxi11: asks the unit at
 * 127.0.0.1, whose portmapper listens on port argv[1], for its identity,
 * then tries to program the boot sector from the working folder, which
 * holds no image: that must fail before anything reaches the unit. */
#include <stdio.h>
#include <stdlib.h>
#include <vxi11/vxi11.h>

int main(int argc, char **argv) {
  struct vxi11_test_options options = {0};
  options.portmapper_port = (uint16_t)atoi(argc > 1 ? argv[1] : "111");
  vxi11_set_test_options(&options);
  char reply[256];
  int32_t link = 0, length = sizeof reply;
  int status = vxi11_create_link("127.0.0.1", 0, 0, 0, &link);
  if (status == 0)
    status = vxi11_device_write(link, VXI11_FLAG_END, "DIAG:IDN?\n");
  if (status == 0)
    status =
        vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, reply, &length, '\n');
  if (status != 0) {
    fprintf(stderr, "error %d: %s\n", status, vxi11_status_text(status));
    return 1;
  }
  printf("%.*s", (int)length, reply);
  status = vxi11_flash_file(VXI11_AREA_BOOT, "M5231ABoot.bin");
  printf("vxi11_flash_file: %d %s\n", status, vxi11_status_text(status));
  vxi11_destroy_link(link);
  vxi11_disconnect();
  return status == VXI11_E_FILE_MISSING ? 0 : 1;
}
