// Resource strings as the session API takes them: each good one with the
// host and device it names, each bad one with its error.
#include "vxi11/resource.h"

#include <gtest/gtest.h>

#include <string>

namespace gw::test {
namespace {

using vxi11::ResourceError;

// A row holds the string to parse and the fields expected back. -1 in primary or secondary means
// the string gives no such address, and bus is set only for a gpib device name with no address
// after it.
struct Good {
  const char* name;
  const char* text;
  const char* host;
  const char* device;
  int primary = -1;
  int secondary = -1;
  bool bus = false;
};

// GoogleTest finds this overload by the row's type and prints the name in failure messages, in
// place of a byte dump of the struct.
void PrintTo(const Good& row, std::ostream* out) { *out << row.name; }

class GoodResource : public ::testing::TestWithParam<Good> {};

TEST_P(GoodResource, NamesItsHostAndDevice) {
  const Good& c = GetParam();
  // Starts as an error, so the check for None below shows that the parser itself writes it on
  // success.
  ResourceError error = ResourceError::Empty;
  const auto r = vxi11::parseResource(c.text, error);
  // Has to be an ASSERT: the lines below dereference r, which holds nothing after a failed parse.
  ASSERT_TRUE(r) << vxi11::resourceErrorText(error);
  EXPECT_EQ(error, ResourceError::None);
  EXPECT_EQ(r->host, c.host);
  EXPECT_EQ(r->device, c.device);
  EXPECT_EQ(r->primary, c.primary);
  EXPECT_EQ(r->secondary, c.secondary);
  // Worked out from the row: gpib0,22 has primary 22 and expects true, while inst0 and the bare
  // gpib0 have -1 and expect false.
  EXPECT_EQ(r->gpib, c.primary >= 0);
  EXPECT_EQ(r->bus, c.bus);
}

// A string without a device field yields inst0, the board number may be left out, and lower case
// is accepted. Extremes pairs primary 0 with secondary 30; the bad rows below show 31 refused for
// either.
INSTANTIATE_TEST_SUITE_P(
    Strings, GoodResource,
    ::testing::Values(
        Good{"Plain", "TCPIP::192.168.0.254::INSTR", "192.168.0.254", "inst0"},
        Good{"Board", "TCPIP0::bench-gw::INSTR", "bench-gw", "inst0"},
        Good{"LowerCase", "tcpip2::gw.lab::instr", "gw.lab", "inst0"},
        Good{"Inst0", "TCPIP::10.0.0.5::inst0::INSTR", "10.0.0.5", "inst0"},
        Good{"Primary", "TCPIP::10.0.0.5::gpib0,22::INSTR", "10.0.0.5",
             "gpib0,22", 22},
        Good{"Secondary", "TCPIP::10.0.0.5::gpib0,22,5::INSTR", "10.0.0.5",
             "gpib0,22,5", 22, 5},
        Good{"Extremes", "TCPIP::h::gpib1,0,30::INSTR", "h", "gpib1,0,30", 0,
             30},
        Good{"Bus", "TCPIP::10.0.0.5::gpib0::INSTR", "10.0.0.5", "gpib0", -1,
             -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a std::string, unlike in Good, because the TooLong row builds its text at run time
// and the row has to own it.
struct Bad {
  const char* name;
  std::string text;
  ResourceError error;
};

void PrintTo(const Bad& row, std::ostream* out) { *out << row.name; }

class BadResource : public ::testing::TestWithParam<Bad> {};

TEST_P(BadResource, IsRefusedWithItsError) {
  const Bad& c = GetParam();
  // Starts as None, so a refusal that left the error unset would fail the comparison below.
  ResourceError error = ResourceError::None;
  EXPECT_FALSE(vxi11::parseResource(c.text, error));
  EXPECT_EQ(error, c.error) << vxi11::resourceErrorText(error);
}

// Empty fields still count as fields: TCPIP::::INSTR has three with a blank host, hence NoHost,
// and TCPIP::h::::INSTR has four with a blank device, hence EmptyDevice. The TooLong text is 7 +
// 600 + 7 = 614 characters.
INSTANTIATE_TEST_SUITE_P(
    Strings, BadResource,
    ::testing::Values(
        Bad{"Empty", "", ResourceError::Empty},
        Bad{"BareHost", "192.168.0.254", ResourceError::NotTcpip},
        Bad{"Gpib", "GPIB0::22::INSTR", ResourceError::NotTcpip},
        Bad{"BoardNotNumber", "TCPIPx::h::INSTR", ResourceError::BadBoard},
        Bad{"TwoFields", "TCPIP::h", ResourceError::FieldCount},
        Bad{"FiveFields", "TCPIP::h::gpib0,1::x::INSTR",
            ResourceError::FieldCount},
        Bad{"Socket", "TCPIP::h::5025::SOCKET", ResourceError::NotInstr},
        Bad{"NoHost", "TCPIP::::INSTR", ResourceError::NoHost},
        Bad{"BlankInHost", "TCPIP::my host::INSTR", ResourceError::BadHost},
        Bad{"EmptyDevice", "TCPIP::h::::INSTR", ResourceError::EmptyDevice},
        Bad{"DeviceWithBlank", "TCPIP::h::inst 0::INSTR",
            ResourceError::BadDevice},
        Bad{"AddressNotGpib", "TCPIP::h::inst0,3::INSTR",
            ResourceError::BadDevice},
        Bad{"EmptyAddress", "TCPIP::h::gpib0,::INSTR",
            ResourceError::BadDevice},
        Bad{"FourParts", "TCPIP::h::gpib0,1,2,3::INSTR",
            ResourceError::BadDevice},
        Bad{"PrimaryTooHigh", "TCPIP::h::gpib0,31::INSTR",
            ResourceError::BadPrimary},
        Bad{"PrimaryNotNumber", "TCPIP::h::gpib0,x1::INSTR",
            ResourceError::BadPrimary},
        Bad{"SecondaryTooHigh", "TCPIP::h::gpib0,2,31::INSTR",
            ResourceError::BadSecondary},
        Bad{"TooLong", "TCPIP::" + std::string(600, 'h') + "::INSTR",
            ResourceError::TooLong}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
