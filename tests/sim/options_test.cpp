// gateway-sim's command line: what it takes, and what it says of what it
// does not.
#include "sim/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gw::test {
namespace {

// Runs the parser on `args` as if typed after the program name. `args` is taken by value because
// the parser is handed writable char pointers into the strings. `argv` carries no closing null
// pointer, so its size is the one bound the parser gets.
bool parse(std::vector<std::string> args, sim::Options& options,
           std::string& error) {
  // Must come before the pointers are gathered: inserting at the front moves the strings, and
  // pointers taken earlier would no longer point at them.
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
  // Most rows hold one mistake, compared with the whole message. `--bogus` reads the same with and
  // without a value after it, so an unknown name is reported before any value is considered. The
  // two bus rows fail on the options taken together; `0=A` fails with no `--bus-address` given, so
  // the gateway sits at 0 by default.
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
      {{"--instrument", "40=X"},
       "bad value for --instrument: 40=X (addresses are 0..30)"},
      {{"--bus-file", "/nonexistent/bus"},
       "bad value for --bus-file: /nonexistent/bus (cannot be read)"},
      {{"--bus-address", "31"}, "bad value for --bus-address: 31"},
      {{"--max-links", "0"}, "bad value for --max-links: 0"},
      {{"--instrument", "3=A", "--instrument", "3=B"},
       "the bus cannot have two instruments at 3"},
      {{"--instrument", "0=A"},
       "the bus cannot have an instrument at the gateway's own address 0"},
      {{"--fault", "device_lokc=drop"},
       "bad value for --fault: device_lokc=drop"},
  };
  for (const Row& row : rows) {
    // Fresh for each row, so nothing a failed parse left behind reaches the next one.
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
  // Parses into the same `options` again; the checks below read fields this second line sets.
  ASSERT_TRUE(parse({"--program-ms-per-mib", "8000", "--flash-file", "f",
                     "--net-device", "eth0"},
                    options, error))
      << error;
  EXPECT_EQ(options.unit.programMsPerMiB, 8000);
  EXPECT_EQ(options.flashFile, "f");
  EXPECT_EQ(options.netDevice, "eth0");
}

TEST(SimOptions, TheBusIsWhatTheOptionsPutOnIt) {
  sim::Options options;
  std::string error;
  // In `5,2=ACME,...` the comma before the equals sign parts primary 5 from secondary 2, while
  // commas after it belong to the identity. Semicolons then start the settings, here `slow=300`
  // and `silent`.
  ASSERT_TRUE(
      parse({"--instrument", "22=ACME,DMM-1,123,1.0", "--instrument",
             "5,2=ACME,SRC-2,77,2.1;slow=300;silent", "--bus-address", "21"},
            options, error))
      << error;
  // An assertion, since the lines below index both entries.
  ASSERT_EQ(options.instruments.size(), 2u);
  EXPECT_EQ(options.instruments[0].address.primary, 22);
  EXPECT_EQ(options.instruments[0].identity, "ACME,DMM-1,123,1.0");
  EXPECT_EQ(options.instruments[1].address.secondary, 2);
  EXPECT_EQ(options.instruments[1].slowMs, 300);
  EXPECT_TRUE(options.instruments[1].silent);
  EXPECT_EQ(options.busAddress, 21);
}

// --help comes from the same table as the parser: every option and every
// operation a fault can name is in it.
TEST(SimOptions, HelpListsEveryOptionAndFaultOperation) {
  const std::string usage = sim::usageText();
  for (const sim::OptionRow& row : sim::optionTable()) {
    // An option's line starts with two spaces and its name, then a space and the value's
    // placeholder if it takes one.
    const std::string head =
        "  " + std::string(row.name) +
        (row.value.empty() ? "" : " " + std::string(row.value));
    EXPECT_NE(usage.find(head), std::string::npos) << head;
  }
  for (const sim::FaultOpInfo& info : sim::faultOps())
    EXPECT_NE(usage.find(" " + std::string(info.name)), std::string::npos)
        << info.name;
}

// The man page, which is written by hand, names every option and every
// operation a fault can name, so that none is added to the table alone.
TEST(SimOptions, ManPageNamesEveryOptionAndFaultOperation) {
  std::ifstream in(GW_SIM_MAN_PAGE);
  ASSERT_TRUE(in) << GW_SIM_MAN_PAGE;
  std::ostringstream text;
  text << in.rdbuf();
  // roff writes a minus sign as "\-".
  std::string page;
  // Dropping every backslash turns `\-\-serial` into `--serial`, the form the table holds.
  for (const std::string& raw = text.str(); char c : raw)
    if (c != '\\') page += c;
  for (const sim::OptionRow& row : sim::optionTable())
    EXPECT_NE(page.find(std::string(row.name)), std::string::npos) << row.name;
  for (const sim::FaultOpInfo& info : sim::faultOps())
    EXPECT_NE(page.find(std::string(info.name)), std::string::npos)
        << info.name;
}

}  // namespace
}  // namespace gw::test
