// The library's pieces that need no server: MAC text, the handle table,
// image checks on the files gateway-mkimage writes, discovery replies, the
// tool's resource names and the utility's adapter on the buffer rules.
#include <gtest/gtest.h>
#include <rpc/rpc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/vxi11_library.h"
#include "tests/support/temp_dir.h"
#include "tools/release_files.h"
#include "tools/resource_name.h"
#include "vxi11/discovery.h"
#include "vxi11/handle_table.h"
#include "vxi11/image_check.h"
#include "vxi11/proto/mac_text.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/xdr_proc.h"
#include "vxi11/vxi11.h"
#include "vxi11/web_pages.h"

namespace gw::test {
namespace {

// --- MAC text ---------------------------------------------------------

struct MacCase {
  const char* name;
  std::string buffer;  // exactly the bytes the library may look at
  bool valid;
  // Compared only in rows where valid is true, so the refused rows leave it empty.
  std::array<std::uint8_t, 3> bytes;
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const MacCase& row, std::ostream* out) { *out << row.name; }

class MacParse : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacParse, AcceptsOnlyTheEightCharacterForm) {
  const MacCase& c = GetParam();
  // No row expects 0xEE, so a parse that reported success without writing all three bytes would
  // fail the comparison below.
  std::array<std::uint8_t, 3> mac{0xEE, 0xEE, 0xEE};
  // The size goes in beside the pointer because the text need not end in a NUL: in FillsTheBuffer
  // the eight characters take up the whole size.
  EXPECT_EQ(vxi11::proto::mac::parse(c.buffer.data(), c.buffer.size(), mac),
            c.valid);
  // After a refusal only the return value is checked; what mac then holds is left open.
  if (c.valid) {
    EXPECT_EQ(mac, c.bytes);
  }
}

// The two rows with a NUL give std::string the length 11, because a string built from the literal
// alone ends at the first NUL. NulInside would otherwise shrink to "0A:1" and test only a short
// text.
INSTANTIATE_TEST_SUITE_P(
    Texts, MacParse,
    ::testing::Values(
        MacCase{"UpperThenNul",
                std::string("0A:1B:2C\0  ", 11),
                true,
                {0x0A, 0x1B, 0x2C}},
        MacCase{"LowerThenBlanks", "0a:1b:2c   ", true, {0x0A, 0x1B, 0x2C}},
        MacCase{"FillsTheBuffer", "FF:00:9e", true, {0xFF, 0x00, 0x9E}},
        MacCase{"TrailingText", "0A:1B:2C:3D", false, {}},
        MacCase{"NulInside", std::string("0A:1\0:2C   ", 11), false, {}},
        MacCase{"Blanks", "           ", false, {}},
        MacCase{"DashSeparated", "0A-1B-2C   ", false, {}},
        MacCase{"NotHex", "0G:1B:2C   ", false, {}},
        MacCase{"TooShort", "0A:1B:2", false, {}},
        MacCase{"TwelveDigits", "0A1B2C3D4E5", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x0A shows that a leading zero is kept, 0xBC that both letters come out in upper case.
TEST(MacFormat, WritesUpperCaseHexWithColons) {
  EXPECT_EQ(vxi11::proto::mac::format({0x0A, 0xBC, 0xF0}), "0A:BC:F0");
}

// --- Handle table -----------------------------------------------------

TEST(HandleTable, HandsOutNonZeroHandlesForWireLidZero) {
  vxi11::HandleTable table;
  // Both entries carry wire lid 0 and differ only in the receive size, so the 2048 read back below
  // proves that find(b) gave the second entry and not the first.
  const std::int32_t a = table.add({0, 1024});
  const std::int32_t b = table.add({0, 2048});
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  // Stops the test on a null result, since the next two lines dereference it.
  ASSERT_NE(table.find(b), nullptr);
  EXPECT_EQ(table.find(b)->lid, 0);
  EXPECT_EQ(table.find(b)->maxRecvSize, 2048u);
  // Lookup goes by handle and not by lid: 0 finds nothing although both stored links have lid 0.
  EXPECT_EQ(table.find(0), nullptr);
}

TEST(HandleTable, ARemovedHandleIsNotGivenToTheNextLink) {
  vxi11::HandleTable table;
  const std::int32_t a = table.add({5, 1024});
  EXPECT_TRUE(table.remove(a));
  // A second remove of the same handle reports that there was nothing left to remove.
  EXPECT_FALSE(table.remove(a));
  EXPECT_EQ(table.find(a), nullptr);
  // Added right after the removal, when a table that reused freed numbers would hand out a again
  // and a stale copy of a would reach the new link.
  const std::int32_t b = table.add({6, 1024});
  EXPECT_NE(a, b);
  table.clear();
  EXPECT_EQ(table.find(b), nullptr);
}

// --- Images -----------------------------------------------------------

class ImageFiles : public ::testing::Test {
 protected:
  // Writes a new set of images for each test, so a test may add or change files freely. A fatal
  // failure here keeps GoogleTest from running the test body.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    for (const auto& f : gw::tools::releaseImages())
      ASSERT_TRUE(gw::tools::writeFile(dir_.path(), f));
  }
  // Reads the file whole and unconverted. A file that cannot be opened gives an empty vector and
  // no error, so a test that loops over the content has to check the size first.
  std::vector<std::uint8_t> bytes(const std::string& name) const {
    std::ifstream in(dir_.file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TempDir dir_;
};

TEST_F(ImageFiles, ReleaseImagesPassTheirOwnAreaOnly) {
  // Each file is paired with the one area it is accepted for.
  const std::pair<const char*, int> images[] = {
      {"M5231ABoot.bin", -1}, {"M5246Relr3.bin", 100}, {"M5258Blank.bin", 101}};
  for (const auto& [name, area] : images) {
    vxi11::proto::image::Header header;
    const auto file = bytes(name);
    EXPECT_EQ(vxi11::image::check(file, area, header), VXI11_OK) << name;
    // All three images carry the same model, whatever number their file names start with.
    EXPECT_EQ(header.model, 5246) << name;
    // Of the nine pairs of file and area, three pass above and the other six must give the area
    // status here.
    for (const int other : {-1, 100, 101})
      if (other != area) {
        EXPECT_EQ(vxi11::image::check(file, other, header), VXI11_E_IMAGE_AREA)
            << name << " for " << other;
      }
  }
}

TEST_F(ImageFiles, FactoryImageCarriesTheReleaseRevisionAndDate) {
  vxi11::proto::image::Header header;
  // The fields below are worth comparing only after a successful check, so a failure ends the test
  // here.
  ASSERT_EQ(vxi11::image::check(bytes("M5246Relr3.bin"), 100, header),
            VXI11_OK);
  EXPECT_EQ(header.revision, "00.03");
  EXPECT_EQ(header.date, "100825");
  EXPECT_GE(header.length, 16u * 1024);
}

TEST_F(ImageFiles, BlankImageIsAllErasedBytes) {
  const auto file = bytes("M5258Blank.bin");
  // Without this an absent or header-only file would skip the loop and pass.
  ASSERT_GT(file.size(), vxi11::proto::image::kHeaderSize);
  for (std::size_t i = vxi11::proto::image::kHeaderSize; i < file.size(); ++i)
    ASSERT_EQ(file[i], 0xFF) << i;
}

struct BrokenCase {
  const char* name;
  gw::tools::Breakage how;
  int status;
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const BrokenCase& row, std::ostream* out) { *out << row.name; }

// ImageFiles already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BrokenImage : public ImageFiles,
                    public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenImage, GivesItsOwnStatus) {
  const BrokenCase& c = GetParam();
  // The broken file is checked for area 100, as the good factory image is above, so the status
  // comes from the breakage and not from the choice of area.
  ASSERT_TRUE(gw::tools::writeFile(
      dir_.path(), gw::tools::brokenImage("broken.bin", c.how)));
  vxi11::proto::image::Header header;
  EXPECT_EQ(vxi11::image::check(bytes("broken.bin"), 100, header), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, BrokenImage,
    ::testing::Values(
        BrokenCase{"BadCrc", gw::tools::Breakage::BadCrc, VXI11_E_IMAGE_CRC},
        BrokenCase{"Short", gw::tools::Breakage::Short, VXI11_E_IMAGE_LENGTH},
        BrokenCase{"WrongArea", gw::tools::Breakage::WrongArea,
                   VXI11_E_IMAGE_AREA},
        BrokenCase{"WrongModel", gw::tools::Breakage::WrongModel,
                   VXI11_E_IMAGE_MODEL},
        BrokenCase{"BadHeader", gw::tools::Breakage::BadHeader,
                   VXI11_E_IMAGE_HEADER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFiles, BytesPastThePayloadAreALengthMismatch) {
  auto file = bytes("M5246Relr3.bin");
  // One byte too many is refused just as the Short row's missing data is: the size has to match
  // exactly.
  file.push_back(0);
  vxi11::proto::image::Header header;
  EXPECT_EQ(vxi11::image::check(file, 100, header), VXI11_E_IMAGE_LENGTH);
}

TEST_F(ImageFiles, TruncatedHeaderIsABadHeader) {
  auto file = bytes("M5246Relr3.bin");
  // One byte less than a header: the status names the header, not the length, because no complete
  // header can be read.
  file.resize(vxi11::proto::image::kHeaderSize - 1);
  vxi11::proto::image::Header header;
  EXPECT_EQ(vxi11::image::check(file, 100, header), VXI11_E_IMAGE_HEADER);
}

// vxi11_flash_file's checks run before any connection is needed, so they show
// here without a unit: each file fault has its own status.
class FlashFileChecks : public ImageFiles {
 protected:
  // The calls under test take bare file names and find them in the current directory, so the test
  // moves into the directory that ImageFiles::SetUp has just filled.
  void SetUp() override {
    ImageFiles::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the chdir below, as TearDown needs it to get back.
    oldDir_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // The working directory belongs to the whole process, so it is put back before the next test
  // runs and before the fixture's members are destroyed.
  void TearDown() override { ASSERT_EQ(chdir(oldDir_.c_str()), 0); }
  std::string oldDir_;
};

TEST_F(FlashFileChecks, NamesAndFilesAreCheckedBeforeAnyConnection) {
  // With no connection, a status other than VXI11_E_NOT_CONNECTED below shows that the check came
  // before the connection was looked at.
  vxi11_disconnect();
  EXPECT_EQ(vxi11_flash_file(100, ""), VXI11_E_FILE_NAME);
  EXPECT_EQ(vxi11_flash_file(100, nullptr), VXI11_E_FILE_NAME);
  EXPECT_EQ(vxi11_flash_file(100, "."), VXI11_E_FILE_NAME);
  EXPECT_EQ(vxi11_flash_file(100, ".."), VXI11_E_FILE_NAME);
  EXPECT_EQ(vxi11_flash_file(100, ("../" + dir_.path()).c_str()),
            VXI11_E_FILE_NAME);
  // The path leads to an existing, good image; it is refused for its form alone.
  EXPECT_EQ(vxi11_flash_file(100, "./M5246Relr3.bin"), VXI11_E_FILE_NAME);
  EXPECT_EQ(vxi11_flash_file(100, "missing.bin"), VXI11_E_FILE_MISSING);
  // The image itself is good but belongs to area 100.
  EXPECT_EQ(vxi11_flash_file(-1, "M5246Relr3.bin"), VXI11_E_IMAGE_AREA);
  // A good image for its area passes every check and only then needs the
  // connection.
  EXPECT_EQ(vxi11_flash_file(100, "M5246Relr3.bin"), VXI11_E_NOT_CONNECTED);
  // A directory exists under its name, so it gets the file type status and not the missing one.
  ASSERT_EQ(mkdir("folder.bin", 0755), 0);
  EXPECT_EQ(vxi11_flash_file(100, "folder.bin"), VXI11_E_FILE_TYPE);
  // Root can read a file whatever its mode, so the unreadable case can be set up only for other
  // users.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod("M5258Blank.bin", 0), 0);
    EXPECT_EQ(vxi11_flash_file(101, "M5258Blank.bin"), VXI11_E_FILE_UNREADABLE);
  }
}

TEST_F(FlashFileChecks, WebPageListIsReadWholeBeforeAnyConnection) {
  vxi11_disconnect();
  for (const auto& f : gw::tools::webPages())
    ASSERT_TRUE(gw::tools::writeFile(dir_.path(), f));
  // The first name exists, so the status can only come from the second one: the list is checked
  // past its first entry.
  char missing[] = "index.html:nothere.html";
  EXPECT_EQ(vxi11_flash_webservice(missing), VXI11_E_FILE_MISSING);
  // Two colons in a row make an empty name, which is refused and not skipped.
  char empty[] = "index.html::404.html";
  EXPECT_EQ(vxi11_flash_webservice(empty), VXI11_E_FILE_NAME);
  char folder[] = "index.html:../404.html";
  EXPECT_EQ(vxi11_flash_webservice(folder), VXI11_E_FILE_NAME);
  char good[] =
      "404.html:501.html:index.html:config.html:confirm.html:reboot.html:"
      "Kelvra-Logo.gif";
  EXPECT_EQ(vxi11_flash_webservice(good), VXI11_E_NOT_CONNECTED);
  // A list with no NUL within any sane bound is refused, not overrun.
  std::vector<char> endless(vxi11::web::kMaxList + 10, 'a');
  // The NUL sits at index kMaxList + 9, beyond the bound but inside the vector, so a reader that
  // ignored the bound would still stop within this memory and show up by its status.
  endless.back() = '\0';
  EXPECT_EQ(vxi11_flash_webservice(endless.data()), VXI11_E_BAD_ARGUMENT);
}

// --- Discovery replies ------------------------------------------------

std::vector<std::uint8_t> encodeReply(std::uint32_t xid, accept_stat stat,
                                      u_int port) {
  // More room than the reply needs; it is cut to the encoded length at the end.
  std::vector<std::uint8_t> buffer(256);
  XDR xdrs;
  xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer.data()),
                static_cast<u_int>(buffer.size()), XDR_ENCODE);
  rpc_msg reply{};
  reply.rm_xid = xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_stat = stat;
  // xdr_replymsg calls proc on where only for SUCCESS. Such a reply takes 28 bytes, seven words
  // with the port last; a PROC_UNAVAIL reply ends after 24 and never holds the port.
  reply.acpted_rply.ar_results.where = reinterpret_cast<char*>(&port);
  reply.acpted_rply.ar_results.proc = vxi11::proto::xdrProc(xdr_u_int);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // one.
  EXPECT_TRUE(xdr_replymsg(&xdrs, &reply));
  // The position has to be read before xdr_destroy ends the stream.
  buffer.resize(xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  return buffer;
}

TEST(DiscoveryReply, TakesOnlyASuccessfulAnswerToOurCallWithAPort) {
  const auto good = encodeReply(77, SUCCESS, 1024);
  EXPECT_TRUE(vxi11::discovery::acceptReply(good.data(), good.size(), 77));
  // Same bytes, but the caller waits for another xid, so it is the answer to some other call.
  EXPECT_FALSE(vxi11::discovery::acceptReply(good.data(), good.size(), 78));
  // A port mapper answers 0 when the program is not registered, so a successful reply can still
  // name no server.
  const auto noPort = encodeReply(77, SUCCESS, 0);
  EXPECT_FALSE(vxi11::discovery::acceptReply(noPort.data(), noPort.size(), 77));
  const auto refused = encodeReply(77, PROC_UNAVAIL, 0);
  EXPECT_FALSE(
      vxi11::discovery::acceptReply(refused.data(), refused.size(), 77));
  // Tries every length from 0 to 27 of the 28-byte reply; the last lacks a single byte of the
  // port.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(vxi11::discovery::acceptReply(good.data(), cut, 77)) << cut;
}

TEST(DiscoveryRequest, IsAGetPortCallForTheCoreProgramOverTcp) {
  const auto request = vxi11::discovery::encodeRequest(1234);
  XDR xdrs;
  // xdrmem_create takes a plain char pointer for both directions; decoding only reads, so the cast
  // does not lead to a write.
  xdrmem_create(
      &xdrs, const_cast<char*>(reinterpret_cast<const char*>(request.data())),
      static_cast<u_int>(request.size()), XDR_DECODE);
  rpc_msg call{};
  // With oa_base set, the decoder puts the credentials and verifier into these arrays; with null
  // it would allocate memory that the test had to free.
  char credentials[MAX_AUTH_BYTES];
  char verifier[MAX_AUTH_BYTES];
  call.rm_call.cb_cred.oa_base = credentials;
  call.rm_call.cb_verf.oa_base = verifier;
  ASSERT_TRUE(xdr_callmsg(&xdrs, &call));
  // The arguments follow the call header directly, so the same stream is decoded further from
  // where xdr_callmsg stopped.
  pm_mapping query{};
  ASSERT_TRUE(xdr_pm_mapping(&xdrs, &query));
  xdr_destroy(&xdrs);
  EXPECT_EQ(call.rm_xid, 1234u);
  // Program 100000, version 2, procedure 3 is the port mapper's GETPORT; protocol 6 in the query
  // is TCP.
  EXPECT_EQ(call.rm_call.cb_prog, 100000u);
  EXPECT_EQ(call.rm_call.cb_vers, 2u);
  EXPECT_EQ(call.rm_call.cb_proc, 3u);
  EXPECT_EQ(query.prog, 0x0607AFu);
  EXPECT_EQ(query.vers, 1u);
  EXPECT_EQ(query.prot, 6u);
}

TEST(Discovery, FetchWithoutASearchFailsWithMinusOne) {
  char name[VXI11_NAME_LEN];
  // Blanks make any write by a failing fetch visible in the last comparison, which also fixes
  // VXI11_NAME_LEN at 100.
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(vxi11_find_server(5, name), -1);
  EXPECT_EQ(vxi11_find_server(-1, name), -1);
  EXPECT_EQ(vxi11_find_server(0, nullptr), -1);
  EXPECT_EQ(std::string(name, sizeof name), std::string(100, ' '));
}

// --- The tool's resource names ----------------------------------------

TEST(ResourceName, TakesNamesAddressesAndVisaStrings) {
  const std::pair<const char*, const char*> hosts[] = {
      {"192.168.0.254", "192.168.0.254"},
      {"localhost", "localhost"},
      {"TCPIP::127.0.0.1::INSTR", "127.0.0.1"},
      {"TCPIP0::unit.lan::inst0::INSTR", "unit.lan"},
      {"tcpip::127.0.0.1::instr", "127.0.0.1"}};
  for (const auto& [text, host] : hosts) {
    const auto r = gw::tools::parseResource(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(r->host, host);
    // Holds for the rows that name no device too: inst0 is the default.
    EXPECT_EQ(r->device, "inst0");
  }
  EXPECT_EQ(gw::tools::parseResource("TCPIP0::h::gpib0,5::INSTR")->device,
            "gpib0,5");
  // In order: nothing at all, an empty host, an ending other than INSTR, another interface type,
  // and one part too many.
  for (const char* bad : {"", "TCPIP::::INSTR", "TCPIP::h::SOCKET",
                          "GPIB0::5::INSTR", "TCPIP::h::a::b::INSTR"})
    EXPECT_FALSE(gw::tools::parseResource(bad).has_value()) << bad;
}

// --- The utility's adapter --------------------------------------------

TEST(Vxi11LibraryAdapter, BuffersKeepTheirLengthWhenTheLibraryFails) {
  gw::adapter::Vxi11Library lib;
  // Makes sure the calls below find no connection, whatever ran earlier in this process.
  lib.disconnectEth488();
  std::string mac(11, ' ');
  EXPECT_EQ(lib.mac_address(0, mac), VXI11_E_NOT_CONNECTED);
  EXPECT_EQ(mac, std::string(11, ' '));
  std::string name(10, ' ');
  EXPECT_EQ(lib.interface_name(0, name), VXI11_E_NOT_CONNECTED);
  EXPECT_EQ(name, std::string(10, ' '));
  std::string reply(100, ' ');
  // Goes in as the room in reply and must come back as 0, while the string itself keeps its 100
  // characters.
  std::int32_t length = 100;
  EXPECT_EQ(lib.device_read(12345, 128, reply, length, '\n'),
            VXI11_E_UNKNOWN_LINK);
  EXPECT_EQ(reply, std::string(100, ' '));
  EXPECT_EQ(length, 0);
}

TEST(Vxi11LibraryAdapter, RefusedMacTextIsNotSent) {
  gw::adapter::Vxi11Library lib;
  std::string mac = "0A:1B:2C:3D";
  // Nothing here has connected, so this status in place of VXI11_E_NOT_CONNECTED shows that the
  // text is checked first.
  EXPECT_EQ(lib.mac_address(1, mac), VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(mac, "0A:1B:2C:3D");
}

}  // namespace
}  // namespace gw::test
