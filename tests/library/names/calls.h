/* The calls that the library's first release named without the vxi11_
 * prefix, one row each: CALL(old name, new name, status, arguments).  The
 * arguments need no unit: each call is refused, or answered for a library
 * that holds no connection, before anything is sent, so every row runs
 * anywhere and reaches no network.  The names programs (new_link.c,
 * old_binary.c, old_source.c) each call every row their own way. */
#ifndef GW_TEST_LIBRARY_NAMES_CALLS_H
#define GW_TEST_LIBRARY_NAMES_CALLS_H

#include <stddef.h>
#include <stdint.h>

#define GW_RENAMED_CALLS(CALL)                                                \
  CALL(findVXIserver, vxi11_find_server, VXI11_E_FAILED,                      \
       (5, (char[VXI11_NAME_LEN]){0}))                                        \
  CALL(create_link, vxi11_create_link, VXI11_E_BAD_ARGUMENT,                  \
       (NULL, 0, 0, 0, &(int32_t){0}))                                        \
  CALL(destroy_link, vxi11_destroy_link, VXI11_E_UNKNOWN_LINK, (12345))       \
  CALL(disconnectEth488, vxi11_disconnect, VXI11_OK, ())                      \
  CALL(interface_name, vxi11_interface_name, VXI11_E_NOT_CONNECTED,           \
       (0, (char[VXI11_IFNAME_LEN]){0}))                                      \
  CALL(device_write, vxi11_device_write, VXI11_E_UNKNOWN_LINK,                \
       (12345, VXI11_FLAG_END, "*IDN?\n"))                                    \
  CALL(device_read, vxi11_device_read, VXI11_E_UNKNOWN_LINK,                  \
       (12345, 0, (char[8]){0}, &(int32_t){8}, '\n'))                         \
  CALL(queryBusStatus, vxi11_query_bus_status, VXI11_E_UNKNOWN_LINK,          \
       (12345, 1, &(int32_t){0}))                                             \
  CALL(mac_address, vxi11_mac_address, VXI11_E_BAD_ARGUMENT,                  \
       (7, (char[VXI11_MAC_LEN]){0}))                                         \
  CALL(flash_file, vxi11_flash_file, VXI11_E_FILE_NAME, (VXI11_AREA_BOOT, "")) \
  CALL(flash_webservice, vxi11_flash_webservice, VXI11_E_FILE_NAME,           \
       ((char[]){"../index.html"}))                                           \
  CALL(commit_config, vxi11_commit_config, VXI11_E_NOT_CONNECTED, ())         \
  CALL(reboot, vxi11_reboot, VXI11_E_NOT_CONNECTED, ())

#endif
