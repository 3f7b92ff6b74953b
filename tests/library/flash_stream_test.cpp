// A flash of many chunks with several on their way at once: whether the
// unit answers late, refuses a chunk, never answers one, drops the line,
// refuses the end or takes seconds to program, the area holds either the
// whole new image or what it held before, the call ends within its bound,
// and the next flash (on the same connection when it lasted) programs the
// area.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kImage[] = "Stream101.bin";
// More chunks than may be in flight at once, the last one short.
constexpr std::size_t kPayload = (GW_MAX_IN_FLIGHT + 4) * GW_MAX_CHUNK + 123;

struct StreamCase {
  const char* name;
  const char* fault;
  int status;
  bool connectionLasts;
  // Erasing and programming time of the unit (0: at once).
  int programMsPerMiB = 0;
  // The unit programmed the area though the call did not see it answer.
  bool programmedUnseen = false;
};
void PrintTo(const StreamCase& row, std::ostream* out) { *out << row.name; }

class FlashStream : public OnSimUnit,
                    public ::testing::WithParamInterface<StreamCase> {
 protected:
  void SetUp() override {
    std::vector<std::string> options = {"--reboot-seconds", "0.2"};
    if (*GetParam().fault != '\0') {
      options.push_back("--fault");
      options.push_back(GetParam().fault);
    }
    if (GetParam().programMsPerMiB > 0) {
      options.push_back("--program-ms-per-mib");
      options.push_back(std::to_string(GetParam().programMsPerMiB));
    }
    startUnit(options);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<std::uint8_t> payload(kPayload);
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
    vxi11::proto::image::Header header;
    header.area = VXI11_AREA_PROGRAM1;
    header.revision = "00.03";
    header.date = "100825";
    const auto file = vxi11::proto::image::encode(header, payload);
    std::ofstream(kImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  vxi11::proto::image::crc32(payload.data(), payload.size()));
    crc_ = text;
  }

  int flashTimed() {
    const auto start = Clock::now();
    const int status = vxi11_flash_file(VXI11_AREA_PROGRAM1, kImage);
    const int units = (kPayload + VXI11_CHUNK_BYTES - 1) / VXI11_CHUNK_BYTES;
    const int bound = kConnectTimeoutMs + 2 * VXI11_CALL_MARGIN_MS +
                      (1 + VXI11_PROGRAM_IO_TIMES) * kIoTimeoutMs +
                      units * VXI11_CHUNK_MS;
    expectWithinBound(Clock::now() - start, std::chrono::milliseconds(bound),
                      std::string("vxi11_flash_file ") + GetParam().name);
    return status;
  }

  std::string crc_;
};

TEST_P(FlashStream, ProgramsTheWholeImageOrNothing) {
  linkUnit();
  EXPECT_EQ(flashTimed(), GetParam().status);
  const bool programmed =
      GetParam().status == VXI11_OK || GetParam().programmedUnseen;
  expectState("area_program1_crc", programmed ? crc_ : "none");
  expectNothingLost(unit_->stateValue("serial") == "1234567",
                    std::string("identity after ") + GetParam().name);

  // Replies still on their way from the first attempt are skipped, not
  // taken for the second's.
  if (!GetParam().connectionLasts) {
    vxi11_disconnect();
    linkUnit();
  }
  EXPECT_EQ(flashTimed(), VXI11_OK);
  expectState("area_program1_crc", crc_);
}

INSTANTIATE_TEST_SUITE_P(
    Unit, FlashStream,
    ::testing::Values(
        StreamCase{"Answered", "", VXI11_OK, true},
        // The first chunk's reply comes after the later chunks' replies.
        StreamCase{"FirstChunkAnsweredLate", "flash_chunk=slow=300,once",
                   VXI11_OK, true},
        StreamCase{"FirstChunkRefused", "flash_chunk=status=103,once",
                   VXI11_GW_BAD_CRC, true},
        StreamCase{"FirstChunkNeverAnswered", "flash_chunk=noanswer,once",
                   VXI11_E_TIMEOUT, true},
        StreamCase{"LineDroppedAtTheFirstChunk", "flash_chunk=drop,once",
                   VXI11_E_DISCONNECTED, false},
        StreamCase{"EndRefused", "flash_end=status=105,once",
                   VXI11_GW_FLASH_FAILED, true},
        // Programming 3 MiB takes the unit 2.1 s, longer than any other
        // step may take (I/O time-out and margin: 1.5 s).
        StreamCase{"ProgrammingTakesSeconds", "", VXI11_OK, true, 700},
        // An end never answered still ends within the call's bound.
        StreamCase{"EndNeverAnswered", "flash_end=noanswer,once",
                   VXI11_E_TIMEOUT, true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
