/*
 * Turns the command line's fault texts into Fault values and hands them out to the sites that ask.
 * One table ties an operation to its spelling and to the two flags that limit which kinds suit it,
 * so parsing and naming cannot disagree. Parsed faults go into a FaultTable, and a site calls
 * take() with its operation to learn whether to misbehave. That call changes the table, counting
 * down skips and using up "once" faults, so it belongs exactly once in the handling of an
 * operation.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace gw::sim {
namespace {

// The two flags after the name are transfer and outgoing, in that order, which is why intr_srq
// spells out false to reach the second. An operation without a row here cannot be armed from text,
// and faultOpName() gives "?" for it.
constexpr FaultOpInfo kOps[] = {
    {FaultOp::CreateLink, "create_link"},
    {FaultOp::DeviceWrite, "device_write"},
    {FaultOp::DeviceRead, "device_read"},
    {FaultOp::Docmd, "docmd"},
    {FaultOp::DestroyLink, "destroy_link"},
    {FaultOp::InterfaceName, "interface_name"},
    {FaultOp::MacRead, "mac_read"},
    {FaultOp::MacWrite, "mac_write"},
    {FaultOp::FlashBegin, "flash_begin", true},
    {FaultOp::FlashChunk, "flash_chunk", true},
    {FaultOp::FlashEnd, "flash_end", true},
    {FaultOp::WebBegin, "web_begin", true},
    {FaultOp::WebPage, "web_page", true},
    {FaultOp::WebChunk, "web_chunk", true},
    {FaultOp::WebEnd, "web_end", true},
    {FaultOp::Commit, "commit"},
    {FaultOp::Reboot, "reboot"},
    {FaultOp::Portmap, "portmap"},
    {FaultOp::Cmd, "cmd"},
    {FaultOp::DeviceReadstb, "device_readstb"},
    {FaultOp::DeviceTrigger, "device_trigger"},
    {FaultOp::DeviceClear, "device_clear"},
    {FaultOp::DeviceRemote, "device_remote"},
    {FaultOp::DeviceLocal, "device_local"},
    {FaultOp::DeviceLock, "device_lock"},
    {FaultOp::DeviceUnlock, "device_unlock"},
    {FaultOp::DeviceEnableSrq, "device_enable_srq"},
    {FaultOp::CreateIntrChan, "create_intr_chan"},
    {FaultOp::DestroyIntrChan, "destroy_intr_chan"},
    {FaultOp::DeviceAbort, "device_abort"},
    {FaultOp::IntrSrq, "intr_srq", false, true},
};

const FaultOpInfo* infoNamed(std::string_view name) {
  for (const FaultOpInfo& info : kOps)
    if (info.name == name) return &info;
  return nullptr;
}

// The whole text must be the number: "12x" stops at the x, so the end does not match and nothing
// is returned. A minus sign is accepted, a plus sign or leading space is not, and a value too
// large for int is refused through ec.
std::optional<int> toInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// Taking both ends of both strings makes words of different length unequal instead of reading past
// the shorter one. The casts matter because toupper() is undefined for negative char values.
bool sameWord(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::span<const FaultOpInfo> faultOps() { return kOps; }

std::string_view faultOpName(FaultOp op) {
  for (const FaultOpInfo& info : kOps)
    if (info.op == op) return info.name;
  return "?";
}

// The first '=' splits the text. "device_write=status=5,once,skip=2" gives the target
// "device_write" and the rest "status=5,once,skip=2", which then becomes kind "status=5" with once
// set and skip 2.
std::optional<Fault> parseFault(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  Fault f;
  std::string target = text.substr(0, eq);
  std::string kind = text.substr(eq + 1);
  const std::size_t at = target.find('@');
  if (at != std::string::npos) {
    f.qualifier = target.substr(at + 1);
    target.resize(at);
    // "docmd@=drop" is refused, since an empty qualifier in a Fault means any and would silently
    // widen the fault.
    if (f.qualifier.empty()) return std::nullopt;
  }
  const FaultOpInfo* op = infoNamed(target);
  if (op == nullptr) return std::nullopt;
  f.op = op->op;
  // The kind, then its options, each after a comma.
  const std::size_t comma = kind.find(',');
  if (comma != std::string::npos) {
    // The view looks into text, not kind, because kind is cut at the comma just below.
    std::string_view options =
        std::string_view(text).substr(eq + 1 + comma + 1);
    kind.resize(comma);
    for (;;) {
      const std::size_t next = options.find(',');
      const std::string_view option = options.substr(0, next);
      if (option == "once") {
        f.once = true;
      } else if (option.rfind("boot=", 0) == 0) {
        const auto n = toInt(option.substr(5));
        if (!n || *n < 0) return std::nullopt;
        f.boot = *n;
      } else if (option.rfind("skip=", 0) == 0) {
        const auto n = toInt(option.substr(5));
        if (!n || *n < 0) return std::nullopt;
        f.skip = *n;
      } else {
        // An empty option ends up here too, so a trailing comma as in "drop," is refused.
        return std::nullopt;
      }
      if (next == std::string_view::npos) break;
      options.remove_prefix(next + 1);
    }
  }
  if (kind == "noanswer") {
    f.kind = FaultKind::NoAnswer;
  } else if (kind == "drop") {
    f.kind = FaultKind::Drop;
  } else if (kind == "malformed") {
    f.kind = FaultKind::Malformed;
  } else if (kind == "powercut") {
    // Only a transfer has a step for the power to fail in the middle of.
    if (!op->transfer) return std::nullopt;
    f.kind = FaultKind::PowerCut;
  } else if (kind.rfind("status=", 0) == 0) {
    const auto v = toInt(std::string_view(kind).substr(7));
    // A status may be negative, unlike a delay.
    if (!v || op->outgoing) return std::nullopt;
    f.kind = FaultKind::Status;
    f.value = *v;
  } else if (kind.rfind("slow=", 0) == 0) {
    const auto v = toInt(std::string_view(kind).substr(5));
    if (!v || *v < 0) return std::nullopt;
    f.kind = FaultKind::Slow;
    f.value = *v;
  } else {
    return std::nullopt;
  }
  return f;
}

// One operation can count down several faults: with skip=1 on the first match, the search goes on
// and may still take a later one. Faults behind the one taken do not see the operation.
std::optional<Fault> FaultTable::take(FaultOp op,
                                      const std::string& qualifier) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A fault still waiting for its reboot is passed over before its skip is touched, so the skip
    // count starts only after that reboot.
    if (it->op != op || it->boot > boots_) continue;
    // A fault with a qualifier does not match a site that passes none.
    if (!it->qualifier.empty() && !sameWord(it->qualifier, qualifier)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    Fault f = *it;
    if (f.once) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace gw::sim
