// The utility's whole state: the variables that every handler reads and
// writes, and the one firmware release that the utility carries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gw::core {

namespace release {
inline constexpr std::string_view kModel = "5246";
inline constexpr std::string_view kFirmwareDate = "100825";  // yymmdd
inline constexpr std::string_view kRevision = "00.03";
inline constexpr std::string_view kMinorRevision = "03";
inline constexpr std::string_view kBootImage = "M5231ABoot.bin";
inline constexpr std::string_view kFactoryImage = "M5246Relr3.bin";
inline constexpr std::string_view kBlankImage = "M5258Blank.bin";
inline constexpr std::array<std::string_view, 7> kWebFiles = {
    "404.html",     "501.html",    "index.html",     "config.html",
    "confirm.html", "reboot.html", "Kelvra-Logo.gif"};
inline constexpr std::string_view kUtilityRevision = "Revised 08-27-2010";
inline constexpr std::string_view kModelLinePrefix =
    "Firmware Update for Kelvra Model ";
inline constexpr std::string_view kManufacturer = "Kelvra Electronics";
inline constexpr std::string_view kResetAddress = "192.168.0.254";
inline constexpr std::string_view kHelpFile = "M52xx_Update_Help.chm";
}  // namespace release

// Length of the reply buffer: the blanks that device_read and the server
// search are handed.
inline constexpr std::size_t kReplyLen = 100;

inline constexpr std::size_t kWebFileSlots = 11;

// The stages of an update as UpdateState holds them, each later one
// greater: a link at kRestored or beyond verifies.
namespace stage {
// No unit taken in hand yet, or the last update verified.
inline constexpr std::int16_t kNoUnit = 0;
// The first link captured the unit's identity; nothing is programmed yet.
inline constexpr std::int16_t kIdentified = 1;
// The flash is programmed; the next link writes the identity back.
inline constexpr std::int16_t kProgrammed = 2;
// The identity is written back and saved; the next link verifies it.
inline constexpr std::int16_t kRestored = 3;
}  // namespace stage

struct ProgramState {
  std::int32_t Linknum = 0;
  std::int32_t LinknumI = 0;
  std::int32_t budlink = 0;  // 0: no link
  std::string NL;
  std::string Instring;
  int MsgSentFlg = 0;
  std::int16_t Er = 0;
  std::string OldIDN;
  std::string NewIDN;
  std::int16_t UpdateState = stage::kNoUnit;
  std::string SNstring;
  std::string macaddr;
  std::int16_t userIDNFlg = 0;
  std::string userIDN;
  std::int16_t Lockstate = 0;
  std::string CmdText;
  std::string ReplyBuf;
  std::string SrvrName;
  std::array<std::string, kWebFileSlots> WebFiles;
  std::int16_t WebFileCount = 0;
  // Set once a flash step may have sent the unit some of its image (the
  // step succeeded, or failed at the unit or on the way), cleared when an
  // update has been verified: from then on the unit may hold erased
  // identity fields that only this program and the update record hold.
  bool FlashReached = false;
  // Set while the unit's calibration lock stands cleared by this program
  // (or by an earlier run, as the record tells): nothing has set it again
  // and no flash step has reached the unit.
  bool LockCleared = false;
  // The update of the record that says so; a lock set again is told to it.
  std::string LockClearedBy;
  // Set while Prgm Flash is offered for this update: the date check or a
  // passed check of the unit enabled it, and a later link that finds the
  // same unit enables it again.
  bool FlashOffered = false;
  // Set once the operator picked this update's identity for an erased unit
  // that another update might have been: erased units look alike, and the
  // question is not asked again until the unit is told to save and
  // restart.
  bool ErasedChosen = false;
  // What of the release Prgm Flash refused last: the file, the folder and
  // why; empty when it refused nothing.
  std::string ReleaseProblem;
  // The record's update that the last link offered to finish and the
  // operator did not take on.
  std::string DeclinedUpdate;
  // Set once the identity restore has run on the unit of this update: a
  // restore that runs again may find the lock it set already.
  bool RestoreTried = false;
  // The id of this update in the update record; empty while it has none.
  std::string RecordId;
  // Which of the values captured after the record began it holds.
  struct {
    bool lock = false;
    bool userIdentity = false;
    bool mac = false;
  } RecordHolds;
  // Why a write to the update record failed during the running handler;
  // said in the progress window when the handler ends.
  std::string RecordTrouble;
  // Set once the operator has agreed to quit, so the window's own close
  // that follows does not ask again.
  bool Quitting = false;
};

}  // namespace gw::core
