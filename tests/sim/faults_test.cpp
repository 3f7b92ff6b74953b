// Faults as the command line gives them.
#include "sim/faults.h"

#include <gtest/gtest.h>

namespace gw::test {
namespace {

using namespace gw::sim;

TEST(FaultText, ReadsOperationQualifierKindAndOnce) {
  const auto f = parseFault("cmd@DIAG:SN=status=7,once");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->op, FaultOp::Cmd);
  EXPECT_EQ(f->qualifier, "DIAG:SN");
  EXPECT_EQ(f->kind, FaultKind::Status);
  EXPECT_EQ(f->value, 7);
  EXPECT_TRUE(f->once);

  const auto slow = parseFault("flash_end@100=slow=250");
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->qualifier, "100");
  EXPECT_EQ(slow->kind, FaultKind::Slow);
  EXPECT_EQ(slow->value, 250);
  EXPECT_FALSE(slow->once);

  const auto cut = parseFault("flash_chunk@-1=powercut,once");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->kind, FaultKind::PowerCut);
  EXPECT_TRUE(cut->once);
  EXPECT_EQ(cut->boot, 0);

  // The options after the kind, in either order.
  for (const char* text : {"mac_write=status=110,once,boot=2",
                           "mac_write=status=110,boot=2,once"}) {
    const auto later = parseFault(text);
    ASSERT_TRUE(later) << text;
    EXPECT_EQ(later->value, 110) << text;
    EXPECT_TRUE(later->once) << text;
    EXPECT_EQ(later->boot, 2) << text;
  }
}

class BadFaultText : public testing::TestWithParam<const char*> {};

TEST_P(BadFaultText, IsRefused) { EXPECT_FALSE(parseFault(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Texts, BadFaultText,
    testing::Values("device_write", "nosuchop=drop", "commit=explode",
                    "commit=status=", "commit=slow=-5", "cmd@=drop",
                    "reboot=status=x",
                    // No step to cut in the middle of.
                    "device_read=powercut", "commit=powercut",
                    // Options: known ones, whole.
                    "commit=drop,", "commit=drop,,once", "commit=drop,twice",
                    "commit=drop,boot=", "commit=drop,boot=-1",
                    "commit=drop,boot=1x", "commit=status=7,once,",
                    // A call the unit makes has no status to fail with.
                    "intr_srq=status=3", "device_lock=powercut",
                    "device_readstb@x="));

// Every operation the table knows is one a fault can name, by the name
// --help lists.
TEST(FaultText, NamesEveryOperationOfTheTable) {
  for (const FaultOpInfo& info : faultOps()) {
    const auto f = parseFault(std::string(info.name) + "=drop");
    ASSERT_TRUE(f) << info.name;
    EXPECT_EQ(f->op, info.op) << info.name;
    EXPECT_EQ(faultOpName(info.op), info.name);
  }
  EXPECT_FALSE(parseFault("device_readstp=drop"));
}

TEST(FaultTable, OnceIsUsedUpAndQualifiersMatchTheirCommandOnly) {
  FaultTable table;
  table.add(*parseFault("cmd@DIAG:SN=status=7,once"));
  table.add(*parseFault("commit=drop"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:REV"));
  EXPECT_TRUE(table.take(FaultOp::Cmd, "diag:sn"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:SN"));
  EXPECT_TRUE(table.take(FaultOp::Commit));
  EXPECT_TRUE(table.take(FaultOp::Commit));
}

// A fault for a later link waits for the unit's reboots, and its
// qualifier and "once" still hold once it is armed.
TEST(FaultTable, ABootQualifiedFaultIsArmedOnlyAfterThatManyReboots) {
  FaultTable table;
  table.add(*parseFault("cmd@DIAG:SN=status=7,once,boot=2"));
  table.add(*parseFault("commit=drop,boot=1"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:SN"));
  EXPECT_FALSE(table.take(FaultOp::Commit));
  table.rebooted();
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:SN"));
  EXPECT_TRUE(table.take(FaultOp::Commit));
  table.rebooted();
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:REV"));
  EXPECT_TRUE(table.take(FaultOp::Cmd, "DIAG:SN"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:SN"));
  // Armed from then on, not at that boot only.
  table.rebooted();
  EXPECT_TRUE(table.take(FaultOp::Commit));
}

// A fault for a later command of the same kind lets the ones before it go
// by, counting only those it matches once it is armed.
TEST(FaultTable, ASkipLetsThatManyMatchingOperationsGoBy) {
  FaultTable table;
  table.add(*parseFault("cmd@CAL:LOCK=status=5,once,skip=1,boot=1"));
  EXPECT_FALSE(
      table.take(FaultOp::Cmd, "CAL:LOCK"));  // not armed yet: not counted
  table.rebooted();
  EXPECT_FALSE(table.take(FaultOp::Cmd, "DIAG:SN"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "CAL:LOCK"));
  EXPECT_TRUE(table.take(FaultOp::Cmd, "CAL:LOCK"));
  EXPECT_FALSE(table.take(FaultOp::Cmd, "CAL:LOCK"));
  EXPECT_FALSE(parseFault("commit=drop,skip=-1"));
}

}  // namespace
}  // namespace gw::test
