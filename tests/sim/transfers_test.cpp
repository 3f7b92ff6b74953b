// Flash areas and web pages: programmed only from whole, checked transfers.
#include <gtest/gtest.h>

#include <functional>

#include "sim/unit/unit_model.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/proto/mac_text.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using namespace gw::sim::unit;

using Payload = std::vector<std::uint8_t>;
// The owner that the helpers pass for their transfers. Ownership is just this number, so a test
// can play two clients on one unit.
constexpr UnitModel::Owner kClient = 1;

// Repeatable bytes that step by 7 and wrap at 256: seed 1 gives 1, 8, 15, and index 37 gives 260,
// stored as 4. Different seeds give different data, so two images can be told apart by their CRC.
Payload payloadOf(std::size_t size, std::uint8_t seed) {
  Payload p(size);
  for (std::size_t i = 0; i < size; ++i)
    p[i] = static_cast<std::uint8_t>(seed + i * 7);
  return p;
}

// An image split the way a transfer takes it: the header goes with the begin, the payload in
// chunks, and the CRC covers the payload only.
struct Image {
  Payload header;
  Payload payload;
  std::uint32_t crc = 0;
};

Image imageFor(int area, const std::string& date, Payload payload) {
  vxi11::proto::image::Header h;
  h.area = static_cast<std::int16_t>(area);
  h.revision = "00.03";
  h.date = date;
  // Encodes before `payload` is moved away below. Only the header is kept from the encoded file,
  // and it describes exactly this payload.
  Payload file = vxi11::proto::image::encode(h, payload);
  Image image;
  image.header.assign(file.begin(),
                      file.begin() + vxi11::proto::image::kHeaderSize);
  image.payload = std::move(payload);
  // Computed from `image.payload`, as the parameter has already been moved from.
  image.crc =
      vxi11::proto::image::crc32(image.payload.data(), image.payload.size());
  return image;
}

// Sends the whole image in chunks of `chunk` bytes; the status of the end.
int program(UnitModel& unit, int area, const Image& image,
            std::size_t chunk = 1000) {
  std::uint32_t transfer = 0;
  int status = unit.flashBegin(area, image.header,
                               static_cast<std::uint32_t>(image.payload.size()),
                               image.crc, kClient, transfer);
  // The first refusal ends the attempt and is what the caller sees; no later step is tried.
  if (status != VXI11_OK) return status;
  for (std::size_t off = 0; off < image.payload.size(); off += chunk) {
    // The last chunk takes what is left: 5000 bytes go out as five chunks of 1000, while a payload
    // of 10 goes out as a single chunk of 10.
    const std::size_t n = std::min(chunk, image.payload.size() - off);
    status = unit.flashChunk(transfer, static_cast<std::uint32_t>(off),
                             image.payload.data() + off, n);
    if (status != VXI11_OK) return status;
  }
  return unit.flashEnd(transfer);
}

// Gives the fields below values of their own, so the tests can tell an erased field from a kept
// one.
UnitConfig customisedUnit() {
  UnitConfig c;
  c.settings.serial = "1234567";
  c.settings.revision = "00.02";
  c.settings.mac = {0x0A, 0x1B, 0x2C};
  c.settings.lock = true;
  c.settings.userIdnSet = true;
  c.settings.userIdn = "Bench 7";
  c.settings.calDate = "2009-05-01";
  c.firmwareDate = "100312";
  return c;
}

TEST(FactoryReflash, ErasesExactlyTheListedFieldsAndTakesTheImageDate) {
  UnitModel unit(customisedUnit());
  ASSERT_EQ(program(unit, 100, imageFor(100, "100825", payloadOf(5000, 1))),
            VXI11_OK);
  const Settings expected = factorySettings();
  EXPECT_EQ(unit.live(), expected);
  EXPECT_EQ(unit.saved(), expected);
  // The expected values are also spelled out, so the test does not rest on `factorySettings` alone
  // and fails if that function drifts.
  EXPECT_EQ(unit.live().serial, "0000000");
  EXPECT_EQ(unit.live().revision, "00.00");
  EXPECT_EQ(vxi11::proto::mac::format(unit.live().mac), "00:00:00");
  EXPECT_FALSE(unit.live().lock);
  EXPECT_EQ(unit.live().calDate, "");
  // `rfind` with position 0 looks only at the start of the string, so this asks whether the reply
  // begins with `Manufacturer`.
  EXPECT_EQ(unit.execute("CAL:IDN?").reply->rfind("Manufacturer", 0), 0u);
  EXPECT_EQ(unit.firmwareDate(), "100825");
  // The image date 100825 shows up as version 10.08.25.
  EXPECT_EQ(*unit.execute("DIAG:IDN?").reply,
            "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25\n");
  // Still erased after a reboot: the defaults were saved too.
  unit.reboot();
  EXPECT_EQ(unit.live(), expected);
}

class OtherArea : public testing::TestWithParam<int> {};

TEST_P(OtherArea, KeepsIdentityAndFirmwareDate) {
  UnitModel unit(customisedUnit());
  const Image image = imageFor(GetParam(), "100825", payloadOf(3000, 2));
  ASSERT_EQ(program(unit, GetParam(), image), VXI11_OK);
  // Shows that the area really was programmed, so the unchanged identity is not just the result of
  // a flash that did nothing.
  EXPECT_EQ(unit.areaCrc(GetParam()), image.crc);
  EXPECT_EQ(unit.live(), customisedUnit().settings);
  EXPECT_EQ(unit.firmwareDate(), "100312");
}

INSTANTIATE_TEST_SUITE_P(BootAndUserProgram, OtherArea,
                         testing::Values(-1, 101));

// A transfer that goes wrong after area 100 held a good image: the area,
// the identity and the firmware date all stay as they were.
struct BadTransfer {
  const char* name;
  // Gets its own copy of the image, free to damage, and returns the status of the step that is
  // expected to fail.
  std::function<int(UnitModel&, Image)> run;
};
void PrintTo(const BadTransfer& row, std::ostream* out) { *out << row.name; }

class FailedFlash : public testing::TestWithParam<BadTransfer> {};

TEST_P(FailedFlash, LeavesTheAreaAsItWas) {
  UnitModel unit(customisedUnit());
  const Image first = imageFor(100, "100825", payloadOf(4000, 3));
  // Done before the commands below, since flashing area 100 resets the settings and would wipe out
  // what they set.
  ASSERT_EQ(program(unit, 100, first), VXI11_OK);
  unit.execute("CAL:LOCK 0");
  // Not saved, so the live serial number is 7777777 while the saved one is still the factory's.
  // Copying either set over the other would therefore be noticed.
  unit.execute("DIAG:SN 7777777");
  const Settings live = unit.live();
  const Settings saved = unit.saved();

  // The second image differs from the first in both payload and date, so taking over any of it
  // would change the CRC or the firmware date checked below.
  const int status =
      GetParam().run(unit, imageFor(100, "110101", payloadOf(4000, 9)));
  EXPECT_NE(status, VXI11_OK);
  EXPECT_EQ(unit.areaCrc(100), first.crc);
  EXPECT_EQ(unit.firmwareDate(), "100825");
  EXPECT_EQ(unit.live(), live);
  EXPECT_EQ(unit.saved(), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailedFlash,
    testing::Values(
        BadTransfer{"PayloadNotMatchingItsCrc",
                    [](UnitModel& u, Image im) {
                      // The header, length and CRC still describe the undamaged payload; only the
                      // bytes sent disagree with them.
                      im.payload[100] ^= 0xFF;
                      return program(u, 100, im);
                    }},
        BadTransfer{"MissingChunk",
                    [](UnitModel& u, Image im) {
                      std::uint32_t t = 0;
                      u.flashBegin(100, im.header, 4000, im.crc, kClient, t);
                      u.flashChunk(t, 0, im.payload.data(), 1000);
                      // Bytes 1000 to 1999 are never sent. The results of the chunk calls are
                      // ignored, because what counts is that the end refuses.
                      u.flashChunk(t, 2000, im.payload.data() + 2000, 2000);
                      return u.flashEnd(t);
                    }},
        BadTransfer{"EndedEarly",
                    [](UnitModel& u, Image im) {
                      std::uint32_t t = 0;
                      u.flashBegin(100, im.header, 4000, im.crc, kClient, t);
                      // One byte short of the 4000 announced.
                      u.flashChunk(t, 0, im.payload.data(), 3999);
                      return u.flashEnd(t);
                    }},
        BadTransfer{"ConnectionDropped",
                    [](UnitModel& u, Image im) {
                      std::uint32_t t = 0;
                      u.flashBegin(100, im.header, 4000, im.crc, kClient, t);
                      u.flashChunk(t, 0, im.payload.data(), 4000);
                      // All 4000 bytes are there by now, so abandoning the transfer is the only
                      // thing left that can make the end fail.
                      u.abandonTransfers(kClient);
                      return u.flashEnd(t);
                    }},
        BadTransfer{"ImageForAnotherArea",
                    [](UnitModel& u, Image) {
                      // A sound image in itself, offered to area 100 while its header names 101.
                      return program(u, 100,
                                     imageFor(101, "110101", payloadOf(10, 1)));
                    }},
        BadTransfer{"ImageForAnotherModel",
                    [](UnitModel& u, Image im) {
                      // Bytes 8 and 9 hold the model, high byte first; 0x147D is 5245, one below
                      // the right one.
                      im.header[8] = 0x14;  // model 5246 is 0x147E
                      im.header[9] = 0x7D;
                      return program(u, 100, im);
                    }},
        BadTransfer{"HeaderNotAnImage",
                    [](UnitModel& u, Image im) {
                      im.header[0] = 'X';
                      return program(u, 100, im);
                    }},
        BadTransfer{"LengthNotAsInTheHeader",
                    [](UnitModel& u, Image im) {
                      std::uint32_t t = 0;
                      // The begin itself must refuse: the header says 4000 bytes and the call says
                      // 3999.
                      return u.flashBegin(100, im.header, 3999, im.crc, kClient,
                                          t);
                    }},
        BadTransfer{"EndWithoutBegin",
                    [](UnitModel& u, Image) { return u.flashEnd(4242); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashTransfer, UnknownAreaIsRefused) {
  UnitModel unit(customisedUnit());
  std::uint32_t t = 0;
  const Image image = imageFor(100, "100825", payloadOf(10, 1));
  // The header is a valid one for area 100, yet the answer names the area as the problem.
  EXPECT_EQ(unit.flashBegin(102, image.header, 10, image.crc, kClient, t),
            VXI11_GW_BAD_AREA);
}

TEST(FlashTransfer, AnotherClientsTransferMakesTheUnitBusy) {
  UnitModel unit(customisedUnit());
  const Image image = imageFor(101, "100825", payloadOf(10, 1));
  std::uint32_t t1 = 0, t2 = 0;
  ASSERT_EQ(unit.flashBegin(101, image.header, 10, image.crc, 1, t1), VXI11_OK);
  EXPECT_EQ(unit.flashBegin(101, image.header, 10, image.crc, 2, t2),
            VXI11_GW_BUSY);
  // Frees the unit at once: the same begin that was refused a moment ago now succeeds for client
  // 2.
  unit.abandonTransfers(1);
  EXPECT_EQ(unit.flashBegin(101, image.header, 10, image.crc, 2, t2), VXI11_OK);
}

// Web pages ------------------------------------------------------------

struct Page {
  std::string name;
  Payload data;
};

// Loads `pages` as one transfer and returns the first refusal or the status of the end.
// `announced` is kept apart from the number of pages so that a test can promise more than it
// sends.
int loadPages(UnitModel& unit, const std::vector<Page>& pages,
              std::uint32_t announced, bool corruptLast = false) {
  std::uint32_t t = 0;
  int status = unit.webBegin(announced, kClient, t);
  if (status != VXI11_OK) return status;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    const std::uint32_t crc =
        vxi11::proto::image::crc32(p.data.data(), p.data.size());
    status =
        unit.webPage(t, p.name, static_cast<std::uint32_t>(p.data.size()), crc);
    if (status != VXI11_OK) return status;
    // The CRC above was taken from the untouched data, so flipping a bit in this copy makes the
    // two disagree. `corruptLast` needs a last page of at least one byte.
    Payload sent = p.data;
    if (corruptLast && i + 1 == pages.size()) sent[0] ^= 1;
    status = unit.webChunk(t, 0, sent.data(), sent.size());
    if (status != VXI11_OK) return status;
  }
  return unit.webEnd(t);
}

TEST(WebPages, AWholeLoadReplacesThePageSet) {
  UnitModel unit(customisedUnit());
  ASSERT_EQ(loadPages(unit, {{"index.html", payloadOf(500, 1)}}, 1), VXI11_OK);
  // `index.html` is not in the second load and must be gone afterwards: a load replaces the set
  // and does not add to it.
  ASSERT_EQ(loadPages(unit,
                      {{"404.html", payloadOf(100, 2)},
                       {"Kelvra-Logo.gif", payloadOf(3000, 3)}},
                      2),
            VXI11_OK);
  EXPECT_EQ(unit.webPages(),
            (std::vector<std::string>{"404.html", "Kelvra-Logo.gif"}));
}

TEST(WebPages, AnIncompleteLoadKeepsTheOldSet) {
  UnitModel unit(customisedUnit());
  ASSERT_EQ(loadPages(unit, {{"index.html", payloadOf(500, 1)}}, 1), VXI11_OK);
  const std::vector<Page> two = {{"a.html", payloadOf(10, 1)},
                                 {"b.html", payloadOf(10, 2)}};
  // Each of these loads fails in its own way: two pages sent where three were announced, a last
  // page that does not match its CRC, and a page name with a slash in it.
  EXPECT_NE(loadPages(unit, two, 3), VXI11_OK);  // a page never came
  EXPECT_NE(loadPages(unit, two, 2, /*corruptLast=*/true), VXI11_OK);
  EXPECT_NE(loadPages(unit, {{"a/b.html", payloadOf(10, 1)}}, 1), VXI11_OK);
  // Checked once after all three, so none of them may have touched the set, not even with the
  // pages that did arrive whole.
  EXPECT_EQ(unit.webPages(), std::vector<std::string>{"index.html"});
}

}  // namespace
}  // namespace gw::test
