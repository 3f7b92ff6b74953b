/*
 * Turns a status number from the library into one fixed line of English through a single switch,
 * keeping no state and calling nothing. Codes the unit sent and codes the library made itself
 * share the one number space, told apart by sign, so one lookup serves both. A number without a
 * case still gets a text, which is how the promise of never returning NULL is kept.
 */
#include "vxi11/vxi11.h"

// The result points to a string literal, so it stays valid for the whole run and must be neither
// freed nor written to. A 16-bit status widens to int with its sign, so -3 arrives as -3; held in
// an unsigned 16-bit variable it would arrive as 65533 and match no case. A count from
// vxi11_find_server is not a status: 3 servers found would read as "device not accessible".
extern "C" const char* vxi11_status_text(int status) {
  switch (status) {
    case VXI11_OK:
      return "success";
    case VXI11_SYNTAX_ERROR:
      return "syntax error";
    case VXI11_DEVICE_NOT_ACCESSIBLE:
      return "device not accessible";
    case VXI11_INVALID_LINK:
      return "invalid link identifier";
    case VXI11_PARAMETER_ERROR:
      return "parameter error";
    case VXI11_CHANNEL_NOT_ESTABLISHED:
      return "channel not established";
    case VXI11_NOT_SUPPORTED:
      return "operation not supported";
    case VXI11_OUT_OF_RESOURCES:
      return "out of resources";
    case VXI11_DEVICE_LOCKED:
      return "device locked by another link";
    case VXI11_NO_LOCK_HELD:
      return "no lock held by this link";
    // Here the unit did answer, reporting that its own I/O ran out of time; VXI11_E_TIMEOUT below
    // means no answer came at all.
    case VXI11_IO_TIMEOUT:
      return "I/O timeout on the unit";
    case VXI11_IO_ERROR:
      return "I/O error on the unit";
    case VXI11_INVALID_ADDRESS:
      return "invalid address";
    case VXI11_ABORT:
      return "aborted";
    case VXI11_CHANNEL_ALREADY_ESTABLISHED:
      return "channel already established";
    // The "unit: " prefix marks the gateway's configuration service codes, 101 to 110, so that a
    // refusal by the unit reads differently from a similar local one, such as 103 against -25 for
    // a CRC mismatch.
    case VXI11_GW_BAD_AREA:
      return "unit: no such flash area";
    case VXI11_GW_BAD_IMAGE:
      return "unit: image refused";
    case VXI11_GW_BAD_CRC:
      return "unit: transfer does not match its CRC-32";
    case VXI11_GW_NO_TRANSFER:
      return "unit: no transfer under way";
    case VXI11_GW_FLASH_FAILED:
      return "unit: programming the flash failed";
    case VXI11_GW_BAD_MAC:
      return "unit: MAC text not of the form hh:hh:hh";
    case VXI11_GW_SAVE_FAILED:
      return "unit: saving the configuration failed";
    case VXI11_GW_BUSY:
      return "unit: busy";
    case VXI11_GW_BAD_NAME:
      return "unit: web page name refused";
    case VXI11_GW_REFUSED:
      return "unit: request refused";
    case VXI11_E_FAILED:
      return "failed";
    case VXI11_E_NOT_CONNECTED:
      return "not connected: create a link first";
    case VXI11_E_TIMEOUT:
      return "the unit did not answer in time";
    case VXI11_E_CONNECT:
      return "host unreachable or connection refused";
    case VXI11_E_NO_SERVICE:
      return "service not registered on the host";
    case VXI11_E_RPC:
      return "RPC failure";
    case VXI11_E_BAD_REPLY:
      return "reply malformed or out of bounds";
    case VXI11_E_BAD_ARGUMENT:
      return "argument refused";
    case VXI11_E_DISCONNECTED:
      return "the unit dropped the connection";
    case VXI11_E_UNKNOWN_LINK:
      return "link id not held by the library";
    case VXI11_E_HOST:
      return "host name unknown, or not resolved in time";
    case VXI11_E_RESOURCE:
      return "not a resource string TCPIP[board]::host[::device]::INSTR";
    case VXI11_E_FILE_MISSING:
      return "file missing or not found";
    case VXI11_E_FILE_UNREADABLE:
      return "file cannot be read";
    case VXI11_E_IMAGE_HEADER:
      return "image header missing or invalid";
    case VXI11_E_IMAGE_AREA:
      return "image made for another flash area";
    case VXI11_E_IMAGE_MODEL:
      return "image made for another model";
    case VXI11_E_IMAGE_CRC:
      return "image does not match its CRC-32";
    case VXI11_E_FILE_NAME:
      return "file name empty or with a folder";
    case VXI11_E_FILE_TOO_LARGE:
      return "file too large for the unit";
    case VXI11_E_FILE_TYPE:
      return "not a plain file: a link, a folder or a device";
    case VXI11_E_IMAGE_LENGTH:
      return "image shorter or longer than its header says";
    case VXI11_E_PAGE_REPEATED:
      return "a web page is named twice in the list";
    // Takes the gaps in the table too, such as 2, 7 or -13. As status is a plain int, a code added
    // to the header without a case here compiles and ends up with this text.
    default:
      return "unknown status";
  }
}
