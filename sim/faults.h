// Fault injection: what an operation does instead of its ordinary answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw::sim {

// Every operation a fault can be armed for.  A site names its operation
// from here, so a misspelt one does not compile, and the command line's
// names come from the same table (faultOps()), so a misspelt one is
// refused when it is read.
enum class FaultOp {
  CreateLink,
  DeviceWrite,
  DeviceRead,
  Docmd,
  DestroyLink,
  InterfaceName,
  MacRead,
  MacWrite,
  FlashBegin,
  FlashChunk,
  FlashEnd,
  WebBegin,
  WebPage,
  WebChunk,
  WebEnd,
  Commit,
  Reboot,
  Portmap,
  Cmd,
  DeviceReadstb,
  DeviceTrigger,
  DeviceClear,
  DeviceRemote,
  DeviceLocal,
  DeviceLock,
  DeviceUnlock,
  DeviceEnableSrq,
  CreateIntrChan,
  DestroyIntrChan,
  DeviceAbort,
  IntrSrq,
};

struct FaultOpInfo {
  FaultOp op;
  std::string_view name;  // as the command line spells it
  // A step of a transfer, which the power can fail in the middle of.
  bool transfer = false;
  // A call the unit makes, not one it answers: it has no status to fail
  // with.
  bool outgoing = false;
};

// Every operation, in the order --help lists them.
std::span<const FaultOpInfo> faultOps();
std::string_view faultOpName(FaultOp op);

enum class FaultKind { Status, NoAnswer, Drop, Malformed, Slow, PowerCut };

struct Fault {
  FaultOp op = FaultOp::Cmd;
  std::string qualifier;  // command word or flash area; empty = any
  FaultKind kind = FaultKind::Status;
  int value = 0;  // the status, or the delay in ms
  bool once = false;
  // Armed once the unit has come back from this many reboots, so a fault
  // can wait for a later link of an update.
  int boot = 0;
  // Armed once this many operations it matches have gone by untouched, so
  // a fault can wait for a later command of the same kind.
  int skip = 0;
};

// FAULT = OP[@QUAL]=KIND[,once][,boot=N][,skip=N]; nothing when the text is
// not of that form or names an unknown operation.
std::optional<Fault> parseFault(const std::string& text);

class FaultTable {
 public:
  void add(const Fault& fault) { faults_.push_back(fault); }
  // The first armed fault for `op` whose qualifier is empty or matches
  // (command words without regard to case); a "once" fault is used up.
  std::optional<Fault> take(FaultOp op, const std::string& qualifier = {});
  // The unit is back from a reboot (or a power cut).
  void rebooted() { ++boots_; }

 private:
  std::vector<Fault> faults_;
  int boots_ = 0;
};

}  // namespace gw::sim
