// "Prgm  Flash": programs the unit's flash from the release images and, on
// request, its web pages, then makes it save and reboot.
#pragma once

#include <string_view>

#include "core/program.h"

namespace gw::update {

enum class FlashOutcome {
  // The warning was not answered OK: nothing sent.
  Cancelled,
  // The update record could not be written and the operator did not go
  // on: nothing sent.
  RecordDeclined,
  // A step was refused on the PC, and no flash step of this update has
  // reached the unit: it is as it was.
  NotSent,
  // A file of the release failed its check before anything was sent:
  // nothing reached the unit, and Prgm Flash stays offered.
  ReleaseRefused,
  // A flash step or the web pages failed after the flash reached the unit:
  // Prgm Flash again.
  Failed,
  // Programmed, but the unit did not save or reboot.
  NotRebooted,
  // Programmed, saved, and the unit reboots: relink.
  Rebooted,
};

FlashOutcome ProgramFlash(core::Program& p);

// The titles of its two message boxes, by which a view that answers them
// from elsewhere (the console's flags) tells them apart.
inline constexpr std::string_view kWarningTitle = "WARNING!";
inline constexpr std::string_view kWebPagesTitle =
    "Replace Webserver HTML Pages";
// Asked when the update record could not be written.
inline constexpr std::string_view kNoRecordTitle = "Update record not written";
// Asked when a web page file of the release can't be loaded.
inline constexpr std::string_view kBadPagesTitle = "Web page files";

}  // namespace gw::update
