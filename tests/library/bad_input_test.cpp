// Bad local input to vxi11_flash_file and vxi11_flash_webservice, one table:
// each file name, file or page list is refused with a status of its own before
// anything reaches the unit, which is linked and would take a good one.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "tools/release_files.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

constexpr char kFactory[] = "M5246Relr3.bin";

void writeBytes(const std::string& name, const std::vector<std::uint8_t>& b) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
}

std::vector<std::uint8_t> factoryImage() {
  return tools::releaseImages()[1].bytes;
}

// The factory image with its header's payload length set to `length`.
void imageClaiming(const std::string& name, std::uint32_t length) {
  auto bytes = factoryImage();
  for (int i = 0; i < 4; ++i)
    bytes[24 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  writeBytes(name, bytes);
}

struct BadInput {
  const char* name;
  // Makes the files of the case in the working folder; false when it
  // cannot be made here (a device file without root).
  std::function<bool()> make;
  enum Call { kImage, kPages } call;
  // vxi11_flash_file(100, text) or vxi11_flash_webservice(text).
  std::string text;
  int status;
};
void PrintTo(const BadInput& row, std::ostream* out) { *out << row.name; }

bool nothing() { return true; }

bool subfolder() {
  std::filesystem::create_directory("sub");
  std::filesystem::copy_file(kFactory, "sub/M5246Relr3.bin");
  std::filesystem::copy_file("404.html", "sub/404.html");
  return true;
}

bool symbolicLinks() {
  return symlink(kFactory, "link.bin") == 0 &&
         symlink("404.html", "link.html") == 0;
}

// Two links that point at each other.
bool linkLoops() {
  return symlink("loop-b.bin", "loop-a.bin") == 0 &&
         symlink("loop-a.bin", "loop-b.bin") == 0 &&
         symlink("loop-b.html", "loop-a.html") == 0 &&
         symlink("loop-a.html", "loop-b.html") == 0;
}

bool deviceFiles() {
  // The null device's numbers: reading it would give nothing, forever for
  // some devices; it must not be opened at all.
  return geteuid() == 0 &&
         mknod("device.bin", S_IFCHR | 0644, makedev(1, 3)) == 0 &&
         mknod("device.html", S_IFCHR | 0644, makedev(1, 3)) == 0;
}

bool pipes() {
  // Opening a pipe with no writer waits for one: a hang, not a refusal.
  return mkfifo("pipe.bin", 0644) == 0 && mkfifo("pipe.html", 0644) == 0;
}

bool folders() {
  return mkdir("folder.bin", 0755) == 0 && mkdir("folder.html", 0755) == 0;
}

bool emptyFiles() {
  writeBytes("empty.bin", {});
  return true;
}

bool truncatedImage() {
  auto bytes = factoryImage();
  bytes.resize(bytes.size() - 1000);
  writeBytes("truncated.bin", bytes);
  return true;
}

bool oversizedFiles() {
  // Larger than any area, and a page larger than the unit takes by a
  // byte; sparse, so nothing much is written.
  std::filesystem::copy_file(kFactory, "huge.bin");
  std::filesystem::resize_file(
      "huge.bin",
      vxi11::proto::image::kHeaderSize + 2 * vxi11::proto::image::kMaxPayload);
  writeBytes("huge.html", {});
  std::filesystem::resize_file("huge.html", GW_MAX_PAGE + 1);
  return true;
}

bool lyingHeaders() {
  const auto payload = static_cast<std::uint32_t>(
      factoryImage().size() - vxi11::proto::image::kHeaderSize);
  imageClaiming("says-less.bin", payload - 100);
  imageClaiming("says-more.bin", payload + 100);
  imageClaiming("says-too-much.bin", vxi11::proto::image::kMaxPayload + 1);
  return true;
}

class BadLocalInput : public OnSimUnit,
                      public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadLocalInput, IsRefusedBeforeAnythingReachesTheUnit) {
  const BadInput& c = GetParam();
  if (!c.make()) GTEST_SKIP() << "the files of this case need root";
  linkUnit();
  int status = 0;
  // The check alone gives what the flash gives, and sends nothing either.
  if (c.call == BadInput::kImage) {
    EXPECT_EQ(vxi11_check_image(100, c.text.c_str()), c.status);
    status = vxi11_flash_file(100, c.text.c_str());
  } else {
    EXPECT_EQ(vxi11_check_webservice(c.text.c_str()), c.status);
    std::string list = c.text;
    status = vxi11_flash_webservice(list.data());
  }
  EXPECT_EQ(status, c.status);
  // The unit was asked for no transfer, and holds what it held.
  expectState("transfer_requests", "0");
  expectNothingLost(unit_->stateValue("area_program0_crc") == "none" &&
                        unit_->stateValue("firmware_date") == "100312" &&
                        unit_->stateValue("web_pages").empty(),
                    std::string(c.name) + ": the unit's areas or pages");
}

const std::string kLongName = std::string(300, 'a') + ".bin";
const std::string kLongPage = std::string(GW_MAX_NAME + 1, 'p');

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadLocalInput,
    ::testing::Values(
        // Image names.
        BadInput{"ImageInAFolder", subfolder, BadInput::kImage,
                 "sub/M5246Relr3.bin", VXI11_E_FILE_NAME},
        BadInput{"ImageAboveTheFolder", nothing, BadInput::kImage,
                 "../M5246Relr3.bin", VXI11_E_FILE_NAME},
        BadInput{"ImageByAbsolutePath", nothing, BadInput::kImage,
                 "/etc/hostname", VXI11_E_FILE_NAME},
        BadInput{"ImageThatIsASymbolicLink", symbolicLinks, BadInput::kImage,
                 "link.bin", VXI11_E_FILE_TYPE},
        BadInput{"ImageThatIsALinkLoop", linkLoops, BadInput::kImage,
                 "loop-a.bin", VXI11_E_FILE_TYPE},
        BadInput{"ImageThatIsADevice", deviceFiles, BadInput::kImage,
                 "device.bin", VXI11_E_FILE_TYPE},
        BadInput{"ImageThatIsAPipe", pipes, BadInput::kImage, "pipe.bin",
                 VXI11_E_FILE_TYPE},
        BadInput{"ImageThatIsAFolder", folders, BadInput::kImage, "folder.bin",
                 VXI11_E_FILE_TYPE},
        BadInput{"EmptyImageName", nothing, BadInput::kImage, "",
                 VXI11_E_FILE_NAME},
        BadInput{"OverlongImageName", nothing, BadInput::kImage, kLongName,
                 VXI11_E_FILE_NAME},
        // Image contents.
        BadInput{"EmptyImage", emptyFiles, BadInput::kImage, "empty.bin",
                 VXI11_E_IMAGE_HEADER},
        BadInput{"TruncatedImage", truncatedImage, BadInput::kImage,
                 "truncated.bin", VXI11_E_IMAGE_LENGTH},
        BadInput{"ImageLargerThanAnyArea", oversizedFiles, BadInput::kImage,
                 "huge.bin", VXI11_E_FILE_TOO_LARGE},
        BadInput{"HeaderSaysShorterThanThePayload", lyingHeaders,
                 BadInput::kImage, "says-less.bin", VXI11_E_IMAGE_LENGTH},
        BadInput{"HeaderSaysLongerThanThePayload", lyingHeaders,
                 BadInput::kImage, "says-more.bin", VXI11_E_IMAGE_LENGTH},
        BadInput{"HeaderSaysLargerThanAnyArea", lyingHeaders, BadInput::kImage,
                 "says-too-much.bin", VXI11_E_IMAGE_HEADER},
        // Page names and lists.
        BadInput{"PageInAFolder", subfolder, BadInput::kPages,
                 "index.html:sub/404.html", VXI11_E_FILE_NAME},
        BadInput{"PageAboveTheFolder", nothing, BadInput::kPages,
                 "index.html:../404.html", VXI11_E_FILE_NAME},
        BadInput{"PageByAbsolutePath", nothing, BadInput::kPages,
                 "index.html:/etc/hostname", VXI11_E_FILE_NAME},
        BadInput{"PageThatIsASymbolicLink", symbolicLinks, BadInput::kPages,
                 "index.html:link.html", VXI11_E_FILE_TYPE},
        BadInput{"PageThatIsALinkLoop", linkLoops, BadInput::kPages,
                 "index.html:loop-a.html", VXI11_E_FILE_TYPE},
        BadInput{"PageThatIsADevice", deviceFiles, BadInput::kPages,
                 "index.html:device.html", VXI11_E_FILE_TYPE},
        BadInput{"PageThatIsAPipe", pipes, BadInput::kPages,
                 "index.html:pipe.html", VXI11_E_FILE_TYPE},
        BadInput{"PageThatIsAFolder", folders, BadInput::kPages,
                 "index.html:folder.html", VXI11_E_FILE_TYPE},
        BadInput{"EmptyPageList", nothing, BadInput::kPages, "",
                 VXI11_E_FILE_NAME},
        BadInput{"EmptyNameInTheList", nothing, BadInput::kPages,
                 "index.html::404.html", VXI11_E_FILE_NAME},
        BadInput{"OverlongPageName", nothing, BadInput::kPages,
                 "index.html:" + kLongPage, VXI11_E_FILE_NAME},
        BadInput{"PageNamedTwice", nothing, BadInput::kPages,
                 "index.html:404.html:index.html", VXI11_E_PAGE_REPEATED},
        BadInput{"PageLargerThanTheUnitTakes", oversizedFiles, BadInput::kPages,
                 "index.html:huge.html", VXI11_E_FILE_TOO_LARGE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
