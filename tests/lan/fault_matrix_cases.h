// The fault matrix: every library operation the utility calls, at each of
// the three links of an update where it occurs, failed by the unit in each
// of three ways.  One table of operations, crossed with the kinds.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gw::test {

// How the unit fails the operation.
enum class Failure { Status, NoAnswer, Drop };

// One operation at one link.
struct MatrixOp {
  int link;          // 1, 2 or 3: the link click of the update it belongs to
  std::string name;  // for the case's name
  // gateway-sim's OP[@QUAL] that the fault is put on.
  std::string simOp;
  // The call, as TimedLibrary names it, whose status shows the fault.
  std::string call;
  // The status the unit answers with for Failure::Status.
  int injected;
  // The status the call returns for each kind, in Failure's order.
  int seen[3];
  // The error line the operator sees, "{}" standing for the status as the
  // utility writes it; empty where the failure is silent.
  std::string error;
  // The operator types the unit's address instead of searching for it, so
  // the link's own portmapper look-up is the first after the reboots.
  bool addressTyped = false;
};

struct MatrixCase {
  MatrixOp op;
  Failure failure;

  // gateway-sim's --fault text: once, armed after link - 1 reboots.
  std::string fault() const;
  int seenStatus() const { return op.seen[static_cast<int>(failure)]; }
  std::string expectedError() const;
  // "link2_mac_write_drop"
  std::string name() const;
};

std::vector<MatrixCase> matrixCases();

// How GoogleTest names a case in its messages.
void PrintTo(const MatrixCase& c, std::ostream* out);

}  // namespace gw::test
