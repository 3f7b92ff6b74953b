// The configuration service against the simulated unit: MAC address,
// flash images, web pages, commit and reboot.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/library/unit_fixture.h"
#include "tests/support/poll.h"
#include "tools/release_files.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using ConfigTest = OnSimUnit;

// The buffer starts out blank, so bytes that a read leaves alone show up as blanks in the result.
// The string is built with an explicit length because the text has a NUL inside it. A failed read
// is recorded, but the caller still gets what the buffer holds.
std::string macRead() {
  char mac[VXI11_MAC_LEN];
  std::memset(mac, ' ', sizeof mac);
  EXPECT_EQ(vxi11_mac_address(VXI11_MAC_READ, mac), VXI11_OK);
  return std::string(mac, sizeof mac);
}

// The checksum covers only the bytes after the header. The image must exist and be at least
// kHeaderSize bytes long, since the size difference is unsigned.
std::uint32_t payloadCrc(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return vxi11::proto::image::crc32(
      bytes.data() + vxi11::proto::image::kHeaderSize,
      bytes.size() - vxi11::proto::image::kHeaderSize);
}

// Text that does not start with a hex number gives 0, so a caller must rule out a word such as
// "none" before comparing.
std::uint32_t hexValue(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

TEST_F(ConfigTest, MacReadWriteReadGivesTheSameElevenCharacters) {
  linkUnit();
  const std::string first = macRead();
  // The length is given because the literal would otherwise end at its NUL: eight characters, the
  // NUL and two blanks make eleven.
  EXPECT_EQ(first, std::string("0A:1B:2C\0  ", 11));
  char written[VXI11_MAC_LEN];
  std::memcpy(written, first.data(), sizeof written);
  ASSERT_EQ(vxi11_mac_address(VXI11_MAC_WRITE, written), VXI11_OK);
  EXPECT_EQ(std::string(written, sizeof written), first);
  EXPECT_EQ(macRead(), first);
}

TEST_F(ConfigTest, MacWriteChangesTheUnitAndLeavesTheBuffer) {
  linkUnit();
  // One byte more than the call uses, so that the text keeps a terminating NUL for EXPECT_STREQ.
  char text[VXI11_MAC_LEN + 1] = "12:ab:EF   ";
  ASSERT_EQ(vxi11_mac_address(VXI11_MAC_WRITE, text), VXI11_OK);
  EXPECT_STREQ(text, "12:ab:EF   ");
  // The unit holds the address in upper case, ab as AB, while the caller's buffer above keeps its
  // own spelling.
  expectState("mac", "12:AB:EF");
  EXPECT_EQ(macRead(), std::string("12:AB:EF\0  ", 11));
}

TEST_F(ConfigTest, MacTextOfAnotherFormIsRefusedBeforeSending) {
  linkUnit();
  char text[VXI11_MAC_LEN + 1] = "12-AB-EF   ";
  EXPECT_EQ(vxi11_mac_address(VXI11_MAC_WRITE, text), VXI11_E_BAD_ARGUMENT);
  // 7 is neither the read nor the write operation, so it is refused whatever the text holds.
  EXPECT_EQ(vxi11_mac_address(7, text), VXI11_E_BAD_ARGUMENT);
  expectState("mac", "0A:1B:2C");
}

TEST_F(ConfigTest, LockedUnitRefusesTheMacWrite) {
  startUnit({"--lock", "1"});
  linkUnit();
  char text[VXI11_MAC_LEN + 1] = "12:AB:EF   ";
  // The same address is accepted by an unlocked unit, so the lock alone causes this status, and it
  // is the unit's own, not VXI11_E_BAD_ARGUMENT.
  EXPECT_EQ(vxi11_mac_address(VXI11_MAC_WRITE, text), VXI11_GW_REFUSED);
  expectState("mac", "0A:1B:2C");
}

TEST_F(ConfigTest, ReleaseImagesAreProgrammedIntoTheirAreas) {
  const std::int32_t link = linkUnit();
  ASSERT_EQ(vxi11_flash_file(-1, "M5231ABoot.bin"), VXI11_OK);
  ASSERT_EQ(vxi11_flash_file(100, "M5246Relr3.bin"), VXI11_OK);
  ASSERT_EQ(vxi11_flash_file(101, "M5258Blank.bin"), VXI11_OK);
  const std::pair<const char*, const char*> areas[] = {
      {"area_boot_crc", "M5231ABoot.bin"},
      {"area_program0_crc", "M5246Relr3.bin"},
      {"area_program1_crc", "M5258Blank.bin"}};
  for (const auto& [key, file] : areas) {
    const std::uint32_t crc = payloadCrc(file);
    // "none" is ruled out first, since hexValue would turn it into 0. The key is copied into the
    // lambda by name because C++17 does not let a lambda capture a structured binding directly.
    EXPECT_TRUE(pollUntil(
        [&, key = key] {
          const std::string value = unit_->stateValue(key);
          return value != "none" && hexValue(value) == crc;
        },
        std::chrono::seconds(2)))
        << key << " is " << unit_->stateValue(key);
  }
  // The factory code sets the firmware date and erases the identity.
  expectState("firmware_date", "100825");
  // The serial number and revision are back to zeros, and the version is the new firmware date
  // 100825 written with dots.
  EXPECT_EQ(query(link, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25\n");
  EXPECT_EQ(macRead(), std::string("00:00:00\0  ", 11));
}

// One row of the refusal table: the name becomes the end of the test's name, and the status is
// expected from both the check and the flash call.
struct ImageCase {
  const char* name;
  int area;
  const char* file;
  int status;
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }

class ImageRefused : public OnSimUnit,
                     public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageRefused, NothingReachesTheUnit) {
  using tools::Breakage;
  // The broken images go into the working directory, because the calls take bare file names and
  // refuse one with a folder.
  for (const auto& [name, how] : {std::pair{"crc.bin", Breakage::BadCrc},
                                  std::pair{"short.bin", Breakage::Short},
                                  std::pair{"area.bin", Breakage::WrongArea},
                                  std::pair{"model.bin", Breakage::WrongModel},
                                  std::pair{"header.bin", Breakage::BadHeader}})
    ASSERT_TRUE(tools::writeFile(".", tools::brokenImage(name, how)));
  linkUnit();
  const ImageCase& c = GetParam();
  EXPECT_EQ(vxi11_check_image(c.area, c.file), c.status);
  EXPECT_EQ(vxi11_flash_file(c.area, c.file), c.status);
  // Each area is looked at, not only the one asked for, so an image that landed in the wrong place
  // would show too.
  for (const char* key :
       {"area_boot_crc", "area_program0_crc", "area_program1_crc"})
    expectState(key, "none");
  expectState("firmware_date", "100312");
}

// Each row is meant to fail for one reason. M5246Relr3.bin, for example, is accepted for area 100
// elsewhere, so with 101 only the area is wrong. The lambda makes names such as
// Checks/ImageRefused.NothingReachesTheUnit/Missing.
INSTANTIATE_TEST_SUITE_P(
    Checks, ImageRefused,
    ::testing::Values(
        ImageCase{"Missing", 100, "M5246Relr9.bin", VXI11_E_FILE_MISSING},
        ImageCase{"WithFolder", 100, "./M5246Relr3.bin", VXI11_E_FILE_NAME},
        ImageCase{"Empty", 100, "", VXI11_E_FILE_NAME},
        ImageCase{"BadHeader", 100, "header.bin", VXI11_E_IMAGE_HEADER},
        ImageCase{"WrongArea", 100, "area.bin", VXI11_E_IMAGE_AREA},
        ImageCase{"ReleaseImageInAnotherArea", 101, "M5246Relr3.bin",
                  VXI11_E_IMAGE_AREA},
        ImageCase{"WrongModel", 100, "model.bin", VXI11_E_IMAGE_MODEL},
        ImageCase{"BadCrc", 100, "crc.bin", VXI11_E_IMAGE_CRC},
        ImageCase{"LengthMismatch", 100, "short.bin", VXI11_E_IMAGE_LENGTH},
        ImageCase{"NoSuchArea", 5, "M5246Relr3.bin", VXI11_E_IMAGE_AREA}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr char kPages[] =
    "404.html:501.html:index.html:config.html:confirm.html:reboot.html:"
    "Kelvra-Logo.gif";

TEST_F(ConfigTest, WebPagesAreLoadedAllTogether) {
  linkUnit();
  // The list is passed as a writable copy, and sizeof counts the terminating NUL, so the copy is a
  // complete string.
  char list[sizeof kPages];
  std::memcpy(list, kPages, sizeof kPages);
  ASSERT_EQ(vxi11_flash_webservice(list), VXI11_OK);
  expectState("web_pages", kPages);
}

TEST_F(ConfigTest, OneMissingPageLoadsNone) {
  linkUnit();
  // The missing page stands between two others, so a loader that sent pages as it found them would
  // leave index.html behind.
  char list[] = "index.html:missing.html:404.html";
  EXPECT_EQ(vxi11_flash_webservice(list), VXI11_E_FILE_MISSING);
  expectState("web_pages", "");
}

TEST_F(ConfigTest, CommitSavesTheLiveSettings) {
  const std::int32_t link = linkUnit();
  query(link, "DIAG:SN 7654321");
  // The new serial number is live at this point, but the saved one changes only with the commit.
  expectState("saved_serial", "1234567");
  ASSERT_EQ(vxi11_commit_config(), VXI11_OK);
  expectState("saved_serial", "7654321");
}

TEST_F(ConfigTest, RebootDropsTheConnectionAndANewFirstLinkWorks) {
  startUnit({"--reboot-seconds", "0.3"});
  const std::int32_t link = linkUnit();
  query(link, "DIAG:SN 7654321");
  ASSERT_EQ(vxi11_commit_config(), VXI11_OK);
  query(link, "DIAG:REV 09.99");  // not saved: lost in the reboot
  // This comes before the reboot, so that the wait below is for the unit's new start and not its
  // first.
  unit_->forgetReady();
  ASSERT_EQ(vxi11_reboot(), VXI11_OK);
  int status = VXI11_OK;
  // Only failure is required here; which status the lost connection gives is left open.
  query(link, "DIAG:IDN?", &status);
  EXPECT_NE(status, VXI11_OK);
  EXPECT_EQ(vxi11_disconnect(), VXI11_OK);
  ASSERT_TRUE(unit_->waitReadyAgain(std::chrono::seconds(5)));
  // The committed serial number survives the reboot, while the revision is 00.02 again and not the
  // uncommitted 09.99.
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.03.12\n");
  expectState("reboots", "1");
}

}  // namespace
}  // namespace gw::test
