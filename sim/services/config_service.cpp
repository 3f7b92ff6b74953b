/*
 * Turns the procedures of the configuration program into calls on the unit model. A handler
 * decodes its arguments, builds a FaultedCall for its operation, asks the model only if proceeds()
 * lets it, and answers through call.reply, so a fault can stand in for the model's result. Uploads
 * run as begin, chunks and end, tied together by the transfer number that begin returns; a web
 * upload also describes its pages with webPage. Work that outlasts the call, such as programming
 * time or a reboot, is passed on in the Outcome's effect.
 */
#include "sim/services/config_service.h"

#include <string>

#include "sim/faulted_call.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::success;
using rpc::xdrProc;
namespace {

const auto kInt = xdrProc(xdr_int);
const auto kUInt = xdrProc(xdr_u_int);

// The pointer given to success is good only until this function returns, so nothing may keep it
// longer.
Outcome statusOutcome(int status, const FaultedCall& call) {
  return call.reply(success(kInt, &status));
}

// The callers start transfer at 0, so a begin that a fault answers carries the number 0.
Outcome beginOutcome(int status, std::uint32_t transfer,
                     const FaultedCall& call) {
  gw_begin_result r{status, transfer};
  return call.reply(success(xdrProc(xdr_gw_begin_result), &r));
}

// A chunk's arguments (gw_chunk_args), its bytes left where they lie in
// the call: decoding them into a buffer of their own cost a zeroed
// allocation and a copy of every byte of a flash.
bool decodeChunk(XDR* args, std::uint32_t& transfer, std::uint32_t& offset,
                 const std::uint8_t*& data, std::size_t& size) {
  u_int length = 0;
  // The length is checked before it is rounded up or cast to int below, so an oversized value from
  // the wire never gets that far.
  if (!xdr_u_int(args, &transfer) || !xdr_u_int(args, &offset) ||
      !xdr_u_int(args, &length) || length > GW_MAX_CHUNK)
    return false;
  size = length;
  data = nullptr;
  if (length == 0) return true;
  // The bytes and their padding to a whole XDR word.
  const auto* at = xdr_inline(args, static_cast<int>((length + 3) & ~3u));
  // Points into the buffer behind args, so it is valid only while that buffer is. For a length of
  // 5, (5 + 3) & ~3 takes 8 bytes, and for 8 it takes 8. If xdr_inline cannot give them in one run
  // it returns null, and the call counts as garbage.
  data = reinterpret_cast<const std::uint8_t*>(at);
  return at != nullptr;
}

// No area gives an empty string, which stays distinct from area 0, whose text is "0".
std::string areaText(std::optional<int> area) {
  return area ? std::to_string(*area) : std::string();
}

}  // namespace

std::uint32_t ConfigService::number() const { return GW_CONFIG_PROG; }
std::uint32_t ConfigService::version() const { return GW_CONFIG_VERS; }

// Flash and web uploads share chunk() and end(); the bool tells them apart, true for flash. An
// unknown procedure number is answered with ProcUnavail before any fault is looked up.
Outcome ConfigService::call(std::uint32_t proc, XDR* args,
                            const CallContext& context) {
  switch (proc) {
    case GW_NULL:
      return success(xdrProc(xdr_void), nullptr);
    case GW_INTERFACE_NAME:
      return interfaceName(args);
    case GW_MAC_READ:
      return macRead();
    case GW_MAC_WRITE:
      return macWrite(args);
    case GW_FLASH_BEGIN:
      return flashBegin(args, context);
    case GW_FLASH_CHUNK:
      return chunk(args, true);
    case GW_FLASH_END:
      return end(args, true);
    case GW_WEB_BEGIN:
      return webBegin(args, context);
    case GW_WEB_PAGE:
      return webPage(args);
    case GW_WEB_CHUNK:
      return chunk(args, false);
    case GW_WEB_END:
      return end(args, false);
    case GW_COMMIT:
      return commit();
    case GW_REBOOT:
      return reboot();
    default:
      return outcomeOf(Reply::Kind::ProcUnavail);
  }
}

Outcome ConfigService::interfaceName(XDR* args) {
  int which = 0;
  if (!decodeArgs(args, kInt, &which))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::InterfaceName);
  gw_name_result r{};
  std::string name;
  if (call.proceeds(r.status)) {
    // The unit has one instrument interface.
    if (which == 0)
      name = model_.interfaceName();
    else
      r.status = VXI11_GW_REFUSED;
  }
  // Taken after the assignment, which may move the string's storage. It must not be null even on
  // an error, because xdr_string cannot encode a null pointer; an empty name gives "".
  r.name = name.data();
  return call.reply(success(xdrProc(xdr_gw_name_result), &r));
}

Outcome ConfigService::macRead() {
  const FaultedCall call(faults_, FaultOp::MacRead);
  gw_mac_result r{};
  if (call.proceeds(r.status)) {
    const unit::MacBytes mac = model_.live().mac;
    for (int i = 0; i < 3; ++i) r.mac[i] = static_cast<char>(mac[i]);
  }
  return call.reply(success(xdrProc(xdr_gw_mac_result), &r));
}

Outcome ConfigService::macWrite(XDR* args) {
  gw_mac_args a{};
  if (!decodeArgs(args, xdrProc(xdr_gw_mac_args), &a))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::MacWrite);
  int status = 0;
  if (call.proceeds(status)) {
    unit::MacBytes mac{};
    for (int i = 0; i < 3; ++i) mac[i] = static_cast<std::uint8_t>(a.mac[i]);
    status = model_.writeMac(mac);
  }
  return statusOutcome(status, call);
}

Outcome ConfigService::flashBegin(XDR* args, const CallContext& context) {
  gw_flash_begin_args a{};
  const auto proc = xdrProc(xdr_gw_flash_begin_args);
  if (!decodeArgs(args, proc, &a)) return outcomeOf(Reply::Kind::GarbageArgs);
  // The header is copied out because xdr_free below releases the decoded bytes, and the model is
  // called only after that.
  const std::vector<std::uint8_t> header(
      reinterpret_cast<std::uint8_t*>(a.header.header_val),
      reinterpret_cast<std::uint8_t*>(a.header.header_val) +
          a.header.header_len);
  const int area = a.area;
  const std::uint32_t length = a.length, crc = a.crc32;
  xdr_free(proc, reinterpret_cast<char*>(&a));

  // Noted before the fault is looked up, so a request that a fault turns away counts too, while
  // one with garbage arguments does not.
  model_.noteTransferRequest();
  // The area number goes along as text, so a fault can be tied to one area.
  const FaultedCall call(faults_, FaultOp::FlashBegin, std::to_string(area));
  int status = 0;
  std::uint32_t transfer = 0;
  // The connection is passed so that connectionClosed can later abandon the transfers begun on it.
  if (call.proceeds(status))
    status = model_.flashBegin(area, header, length, crc, context.connection,
                               transfer);
  return beginOutcome(status, transfer, call);
}

Outcome ConfigService::chunk(XDR* args, bool flash) {
  std::uint32_t transfer = 0, offset = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  if (!decodeChunk(args, transfer, offset, data, size))
    return outcomeOf(Reply::Kind::GarbageArgs);
  // A chunk names only its transfer, so the area for the fault lookup comes from the model. Web
  // transfers have no area and pass an empty string.
  const FaultedCall call(
      faults_, flash ? FaultOp::FlashChunk : FaultOp::WebChunk,
      flash ? areaText(model_.flashTransferArea(transfer)) : std::string());
  int status = 0;
  if (call.proceeds(status))
    status = flash ? model_.flashChunk(transfer, offset, data, size)
                   : model_.webChunk(transfer, offset, data, size);
  return statusOutcome(status, call);
}

// Finishes an upload in one of three ways: cut by a power fault, cancelled by a status fault, or
// handed to the model. Only the last sets programMs, so the first two get no programming delay.
Outcome ConfigService::end(XDR* args, bool flash) {
  u_int transfer = 0;
  if (!decodeArgs(args, kUInt, &transfer))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(
      faults_, flash ? FaultOp::FlashEnd : FaultOp::WebEnd,
      flash ? areaText(model_.flashTransferArea(transfer)) : std::string());
  int status = 0;
  int programMs = 0;
  std::optional<int> area;
  // Must be asked before proceeds(), whose refusal would cancel the transfer and leave the area
  // untouched. A web upload has no area to cut, so it goes on to the proceeds() check.
  if (call.powerCut() && flash) {
    model_.cutProgramming(transfer);  // the area is left half written
  } else if (!call.proceeds(status)) {
    model_.cancelTransfer(transfer);  // programming failed: area untouched
  } else {
    // Time and area are read before flashEnd or webEnd, since the transfer may be gone once it has
    // ended.
    programMs = model_.programMs(transfer);
    if (flash) area = model_.flashTransferArea(transfer);
    status = flash ? model_.flashEnd(transfer) : model_.webEnd(transfer);
  }
  Outcome out = statusOutcome(status, call);
  if (status == VXI11_OK && programMs > 0) {
    // The answer comes once the flash is programmed; the page set is
    // switched whole at the end, so only an area can be left half written.
    out.effect.delayMs += programMs;
    // Empty for a web upload. For flash it names the area that a power cut during the delay would
    // damage: goDown cuts areas whose programming is not yet done.
    out.effect.programming = area;
  }
  return out;
}

Outcome ConfigService::webBegin(XDR* args, const CallContext& context) {
  u_int count = 0;
  if (!decodeArgs(args, kUInt, &count))
    return outcomeOf(Reply::Kind::GarbageArgs);
  model_.noteTransferRequest();
  const FaultedCall call(faults_, FaultOp::WebBegin);
  int status = 0;
  std::uint32_t transfer = 0;
  if (call.proceeds(status))
    status = model_.webBegin(count, context.connection, transfer);
  return beginOutcome(status, transfer, call);
}

Outcome ConfigService::webPage(XDR* args) {
  gw_page_args a{};
  const auto proc = xdrProc(xdr_gw_page_args);
  if (!decodeArgs(args, proc, &a)) return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::WebPage);
  int status = 0;
  // The name still points into the decoded arguments, so xdr_free has to wait until the model has
  // been called.
  if (call.proceeds(status))
    status =
        model_.webPage(a.transfer, a.name ? a.name : "", a.length, a.crc32);
  xdr_free(proc, reinterpret_cast<char*>(&a));
  return statusOutcome(status, call);
}

Outcome ConfigService::commit() {
  const FaultedCall call(faults_, FaultOp::Commit);
  int status = 0;
  if (call.proceeds(status)) status = model_.commit();
  return statusOutcome(status, call);
}

Outcome ConfigService::reboot() {
  const FaultedCall call(faults_, FaultOp::Reboot);
  int status = 0;
  const bool refused = !call.proceeds(status);
  Outcome out = statusOutcome(status, call);
  // The reboot is only asked for in the effect, so the reply is built first. A call that a fault
  // refuses leaves the unit running.
  out.effect.rebootAfter = !refused;
  return out;
}

}  // namespace gw::sim::services
