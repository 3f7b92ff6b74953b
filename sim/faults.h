// Fault injection: what an operation does instead of its ordinary answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gw::sim {

enum class FaultKind { Status, NoAnswer, Drop, Malformed, Slow, PowerCut };

struct Fault {
  std::string op;         // "device_write", "cmd", "flash_end", ...
  std::string qualifier;  // command word or flash area; empty = any
  FaultKind kind = FaultKind::Status;
  int value = 0;  // the status, or the delay in ms
  bool once = false;
};

// FAULT = OP[@QUAL]=KIND[,once]; nothing when the text is not of that form
// or names an unknown operation.
std::optional<Fault> parseFault(const std::string& text);

class FaultTable {
 public:
  void add(const Fault& fault) { faults_.push_back(fault); }
  // The first fault for `op` whose qualifier is empty or matches (command
  // words without regard to case); a "once" fault is used up.
  std::optional<Fault> take(const std::string& op,
                            const std::string& qualifier = {});

 private:
  std::vector<Fault> faults_;
};

}  // namespace gw::sim
