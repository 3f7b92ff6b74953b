// Faults on the bus's procedures: each operation, named in --fault, meets
// every kind of fault, as the client sees it; and the service requests
// the unit sends on the interrupt channel meet theirs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <tuple>

#include "core_client.h"
#include "intr_server.h"
#include "tests/support/counts.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// What a client gets back from one call: its RPC status, and the unit's
// error when it answered.
struct Got {
  clnt_stat stat;
  // Holds a meaning only when `stat` is RPC_SUCCESS; otherwise no answer carried it.
  int error;
};

// The unit, a link to its meter, and a server for its interrupt channel.
struct Bench {
  SimUnit& sim;
  Core& core;
  int lid;
  IntrServer& server;
};

// One row of the operations under test. `call` first makes whatever state its procedure needs,
// then returns the outcome of that procedure alone, so the set-up calls must not be the ones that
// --fault names.
struct Operation {
  const char* name;  // as --fault names it
  std::function<Got(Bench&)> call;
};
void PrintTo(const Operation& row, std::ostream* out) { *out << row.name; }

// Takes the client by reference, so `stat` is read here, after the call that produced `error` has
// finished, whatever order the arguments were evaluated in.
Got got(const Core& core, int error) { return {core.stat, error}; }

Got generic(Bench& b, std::uint32_t proc) {
  return got(b.core, b.core.generic(proc, b.lid));
}

const Operation kOperations[] = {
    {"device_readstb",
     [](Bench& b) { return generic(b, CORE_DEVICE_READSTB); }},
    {"device_trigger",
     [](Bench& b) { return generic(b, CORE_DEVICE_TRIGGER); }},
    {"device_clear", [](Bench& b) { return generic(b, CORE_DEVICE_CLEAR); }},
    {"device_remote", [](Bench& b) { return generic(b, CORE_DEVICE_REMOTE); }},
    {"device_local", [](Bench& b) { return generic(b, CORE_DEVICE_LOCAL); }},
    {"device_lock",
     [](Bench& b) { return got(b.core, b.core.lock(b.lid, 0)); }},
    {"device_unlock",
     [](Bench& b) {
       // The unlock needs a lock to release, or the Slow row could not end in VXI11_OK. Only
       // device_unlock is faulted, so this lock must succeed.
       EXPECT_EQ(b.core.lock(b.lid, 0), VXI11_OK);
       return got(b.core, b.core.unlock(b.lid));
     }},
    {"device_enable_srq",
     [](Bench& b) { return got(b.core, b.core.enableSrq(b.lid, true, "h")); }},
    {"docmd",
     [](Bench& b) {
       // The command goes through a link to the interface, made here because the bench's own link
       // is to the meter.
       int bus = -1;
       EXPECT_EQ(b.core.link("gpib0", bus), VXI11_OK);
       std::string out;
       return got(b.core, b.core.docmd(bus, DOCMD_BUS_STATUS, {0, 1}, out));
     }},
    {"create_intr_chan",
     [](Bench& b) {
       return got(b.core, b.core.createIntrChan(b.server.port()));
     }},
    {"destroy_intr_chan",
     [](Bench& b) {
       // A channel must be there before it can be destroyed; its creation is not faulted in this
       // row.
       EXPECT_EQ(b.core.createIntrChan(b.server.port()), VXI11_OK);
       return got(b.core, b.core.destroyIntrChan());
     }},
    {"device_abort",
     [](Bench& b) {
       // The abort channel is a connection of its own, so the RPC status comes from this client
       // and not from `b.core`. It takes over the core's time-out, so that an unanswered abort
       // ends as soon as the other calls do.
       Abort abort(b.sim.abortPort());
       abort.rpcTimeoutMs = b.core.rpcTimeoutMs;
       const int error = abort.abort(b.lid);
       return Got{abort.stat, error};
     }},
};

struct Kind {
  const char* name;
  const char* fault;  // after "OP="
  clnt_stat stat;
  // The zeros beside a failed `stat` are never compared.
  int error;  // when it answers
};
void PrintTo(const Kind& row, std::ostream* out) { *out << row.name; }

// A status fault is still a successful RPC, with the 7 as the unit's error. Slow's 100 ms stays
// well under the test's 1000 ms time-out, so it must end as a normal answer; NoAnswer lasts the
// whole time-out.
const Kind kKinds[] = {
    {"Status", "status=7", RPC_SUCCESS, 7},
    {"NoAnswer", "noanswer", RPC_TIMEDOUT, 0},
    {"Drop", "drop", RPC_CANTRECV, 0},
    {"Malformed", "malformed", RPC_CANTDECODERES, 0},
    {"Slow", "slow=100", RPC_SUCCESS, VXI11_OK},
};

class BusFaults : public testing::TestWithParam<std::tuple<Operation, Kind>> {};

TEST_P(BusFaults, AreWhatTheClientSees) {
  const auto& [operation, kind] = GetParam();
  addCount("faults");
  // The option is built from both rows: device_lock with Status gives "device_lock=status=7".
  SimUnit sim({"--instrument", "22=ACME,DMM-1,123,1.0", "--fault",
               std::string(operation.name) + "=" + kind.fault});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("gpib0,22", lid), VXI11_OK);
  IntrServer server;
  // Bounds the wait of the NoAnswer rows, and must stay above the delay of the Slow row.
  core.rpcTimeoutMs = 1000;
  Bench bench{sim, core, lid, server};
  const Got result = operation.call(bench);
  EXPECT_EQ(result.stat, kind.stat);
  if (kind.stat == RPC_SUCCESS) {
    EXPECT_EQ(result.error, kind.error);
  }
  // Whatever the fault, the unit serves a new client.
  Core next(sim.corePort());
  // A second connection is used because a Drop has ended the first one.
  int other = -1;
  EXPECT_EQ(next.link("gpib0,22", other), VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(Operations, BusFaults,
                         testing::Combine(testing::ValuesIn(kOperations),
                                          testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_" + std::get<1>(info.param).name;
                         });

struct SrqFault {
  const char* name;
  const char* fault;
  // The handles the client receives for "first" and "second", in order;
  // "?" for a call that does not decode.
  std::vector<std::string> received;
  // When true the test checks only that the channel closes, and `received` is not looked at.
  bool channelEnds;
};
void PrintTo(const SrqFault& row, std::ostream* out) { *out << row.name; }

class ServiceRequestFaults : public testing::TestWithParam<SrqFault> {};

TEST_P(ServiceRequestFaults, ShapeWhatTheClientReceives) {
  const SrqFault& c = GetParam();
  addCount("faults");
  SimUnit sim({"--instrument", "22=ACME,DMM-1,123,1.0", "--instrument",
               "9=ACME,SCOPE,4,1.0", "--fault", c.fault});
  ASSERT_TRUE(sim.ready());
  IntrServer server;
  Core core(sim.corePort());
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  int first = -1, second = -1;
  ASSERT_EQ(core.link("gpib0,22", first), VXI11_OK);
  ASSERT_EQ(core.link("gpib0,9", second), VXI11_OK);
  ASSERT_EQ(core.enableSrq(first, true, "first"), VXI11_OK);
  ASSERT_EQ(core.enableSrq(second, true, "second"), VXI11_OK);
  // 16 is the message-available bit: enabling it and then leaving a response unread makes the
  // instrument request service. The meter is written to first, so a fault marked "once" falls on
  // the request of "first".
  ASSERT_EQ(core.write(first, "*SRE 16;MEAS?\n"), VXI11_OK);
  ASSERT_EQ(core.write(second, "*SRE 16;MEAS?\n"), VXI11_OK);
  if (c.channelEnds) {
    EXPECT_TRUE(server.waitForClose(5s));
    EXPECT_TRUE(sim.waitForState("intr_channels", ""));
    return;
  }
  ASSERT_TRUE(server.waitForCalls(c.received.size(), 5s));
  // The short second wait shows that no further call follows, such as a faulted request sent
  // again.
  EXPECT_FALSE(server.waitForCalls(c.received.size() + 1, 200ms));
  for (std::size_t i = 0; i < c.received.size(); ++i)
    EXPECT_EQ(server.calls()[i].decoded ? server.calls()[i].handle : "?",
              c.received[i])
        << i;
}

// With "once" the fault is spent on the first request, so "second" arrives intact wherever the
// channel survives. Under NoAnswer the client gets one call, "second"; under Malformed it gets
// two, the first undecodable.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ServiceRequestFaults,
    testing::Values(
        SrqFault{"NoAnswer", "intr_srq=noanswer,once", {"second"}, false},
        SrqFault{
            "Malformed", "intr_srq=malformed,once", {"?", "second"}, false},
        // The first waits, and the second behind it.
        SrqFault{"Slow", "intr_srq=slow=300,once", {"first", "second"}, false},
        SrqFault{"Drop", "intr_srq=drop,once", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
