// gateway-sim's command line: what it takes, and what it says of what it
// does not.
#include "sim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::test {
namespace {

bool parse(std::vector<std::string> args, sim::Options& options,
           std::string& error) {
  args.insert(args.begin(), "gateway-sim");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return sim::parseOptions(static_cast<int>(argv.size()), argv.data(), options,
                           error);
}

TEST(SimOptions, AWrongCommandLineIsNamed) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"stray"}, "unknown argument stray"},
      {{"--serial"}, "--serial needs a value"},
      {{"--mac", "0A:1B"}, "bad value for --mac: 0A:1B"},
      {{"--boot-seconds", "2-1"}, "bad value for --boot-seconds: 2-1"},
      {{"--program-ms-per-mib", "-5"},
       "bad value for --program-ms-per-mib: -5"},
      {{"--net-device", ""}, "bad value for --net-device: "},
  };
  for (const Row& row : rows) {
    sim::Options options;
    std::string error;
    EXPECT_FALSE(parse(row.args, options, error)) << row.error;
    EXPECT_EQ(error, row.error);
  }
}

TEST(SimOptions, StartedBareItStaysOnLoopback) {
  sim::Options options;
  std::string error;
  ASSERT_TRUE(parse({}, options, error)) << error;
  EXPECT_EQ(options.address, "127.0.0.1");
  ASSERT_TRUE(parse({"--program-ms-per-mib", "8000", "--flash-file", "f",
                     "--net-device", "eth0"},
                    options, error))
      << error;
  EXPECT_EQ(options.unit.programMsPerMiB, 8000);
  EXPECT_EQ(options.flashFile, "f");
  EXPECT_EQ(options.netDevice, "eth0");
}

}  // namespace
}  // namespace gw::test
