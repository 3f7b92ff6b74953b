// The first release's names of the calls, kept for the programs linked
// against them.  Each calls its vxi11_ name and is exported only as the
// version VXI11_1 of the old name (reboot@VXI11_1): the dynamic linker
// binds it for a program that asked for that version, and a new link
// never binds an unversioned reference to it, so a program's reboot(2)
// stays the C library's.  The vxi11_old_ names themselves are local
// (vxi11.map).  Built into the shared library alone: a static library has
// no versions, and these names would take the C library's there.
#include "vxi11/vxi11.h"

// Exports `vxi11_old_<name>` as `<name>@VXI11_1`.  The assembler's
// directive, which GCC and clang both take (GCC's symver attribute, which
// clang lacks, would be needed under LTO; this library is not built so).
#define VXI11_OLD_NAME(name) \
  __asm__(".symver vxi11_old_" #name ", " #name "@VXI11_1")

extern "C" {

int32_t vxi11_old_findVXIserver(int32_t index, char* name) {
  return vxi11_find_server(index, name);
}
VXI11_OLD_NAME(findVXIserver);

int16_t vxi11_old_create_link(const char* name, int32_t client_id,
                              int32_t lock_device, int32_t lock_timeout_ms,
                              int32_t* link_id) {
  return vxi11_create_link(name, client_id, lock_device, lock_timeout_ms,
                           link_id);
}
VXI11_OLD_NAME(create_link);

int16_t vxi11_old_destroy_link(int32_t link_id) {
  return vxi11_destroy_link(link_id);
}
VXI11_OLD_NAME(destroy_link);

int16_t vxi11_old_disconnectEth488(void) { return vxi11_disconnect(); }
VXI11_OLD_NAME(disconnectEth488);

int16_t vxi11_old_interface_name(int32_t which, char* name) {
  return vxi11_interface_name(which, name);
}
VXI11_OLD_NAME(interface_name);

int16_t vxi11_old_device_write(int32_t link_id, int32_t flags,
                               const char* text) {
  return vxi11_device_write(link_id, flags, text);
}
VXI11_OLD_NAME(device_write);

int16_t vxi11_old_device_read(int32_t link_id, int32_t flags, char* buffer,
                              int32_t* length, uint8_t term) {
  return vxi11_device_read(link_id, flags, buffer, length, term);
}
VXI11_OLD_NAME(device_read);

int16_t vxi11_old_queryBusStatus(int32_t link_id, int32_t which,
                                 int32_t* status) {
  return vxi11_query_bus_status(link_id, which, status);
}
VXI11_OLD_NAME(queryBusStatus);

int16_t vxi11_old_mac_address(int32_t mode, char* mac) {
  return vxi11_mac_address(mode, mac);
}
VXI11_OLD_NAME(mac_address);

int16_t vxi11_old_flash_file(int32_t area, const char* file_name) {
  return vxi11_flash_file(area, file_name);
}
VXI11_OLD_NAME(flash_file);

int16_t vxi11_old_flash_webservice(char* names) {
  return vxi11_flash_webservice(names);
}
VXI11_OLD_NAME(flash_webservice);

int16_t vxi11_old_commit_config(void) { return vxi11_commit_config(); }
VXI11_OLD_NAME(commit_config);

int16_t vxi11_old_reboot(void) { return vxi11_reboot(); }
VXI11_OLD_NAME(reboot);

}  // extern "C"
