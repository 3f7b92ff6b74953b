/*
 * Judges a unit's state after a run by comparing it with an expected state built from the one read
 * before. asBefore() copies the settings, their saved copies and the flash contents; notUpdated()
 * then overwrites what an update changes with the release's values. Both checks end in
 * differences(), whose empty result means that all is as expected.
 */
#include "tests/lan/unit_rules.h"

#include <cstdio>
#include <string_view>

#include "core/program_state.h"
#include "tests/lan/lan_files.h"

namespace gw::test {
namespace {

namespace release = core::release;

// What an update must keep or bring back.
const char* const kSettingKeys[] = {"serial",  "revision",     "mac",
                                    "lock",    "user_idn_set", "user_idn",
                                    "cal_date"};
const char* const kFlashKeys[] = {"firmware_date", "area_boot_crc",
                                  "area_program0_crc", "area_program1_crc",
                                  "web_pages"};

// The CRC of an image file's payload as the unit's state shows it.
std::string imageCrc(const std::string& folder, std::string_view file) {
  const auto header = imageHeader(folder + "/" + std::string(file));
  // This text can't equal an eight-digit CRC, so a missing image shows up as a difference that
  // names the file.
  if (!header) return "<no image " + std::string(file) + ">";
  char text[9];
  std::snprintf(text, sizeof text, "%08x", header->crc32);
  return text;
}

}  // namespace

// Only keys in expected are compared; others in now are ignored. A key in alsoFine may hold either
// value. A lock of 0 where 1 was expected gives " lock=0 (expected 1)".
std::string differences(const State& now, const State& expected,
                        const State& alsoFine) {
  std::string out;
  for (const auto& [key, value] : expected) {
    const auto it = now.find(key);
    const std::string held = it == now.end() ? "<missing>" : it->second;
    const auto other = alsoFine.find(key);
    if (held == value || (other != alsoFine.end() && held == other->second))
      continue;
    out += " " + key + "=" + held + " (expected " + value + ")";
  }
  return out;
}

State asBefore(const State& before) {
  State s;
  const auto held = [&](const std::string& key) {
    const auto it = before.find(key);
    // A key absent before is expected as "<missing>", the same text differences() uses for an
    // absent key, so it matches if it is still absent.
    return it == before.end() ? std::string("<missing>") : it->second;
  };
  // The key is a std::string rather than a char pointer so that "saved_" + key joins text.
  for (const std::string key : kSettingKeys) {
    s[key] = held(key);
    s["saved_" + key] = held("saved_" + key);
  }
  for (const char* key : kFlashKeys) s[key] = held(key);
  return s;
}

// The boot area may hold either its earlier contents or the release's boot image; everything else
// must be unchanged.
std::string notAsBefore(const State& now, const State& before,
                        const std::string& releaseFolder) {
  return differences(
      now, asBefore(before),
      {{"area_boot_crc", imageCrc(releaseFolder, release::kBootImage)}});
}

std::string notUpdated(const State& now, const State& before,
                       const std::string& releaseFolder,
                       const std::string& dayBefore) {
  // Starting from the earlier state keeps the serial number, MAC, lock and user IDN as
  // requirements; the lines below replace only what the update rewrites.
  State s = asBefore(before);
  for (const std::string prefix : {"", "saved_"}) {
    s[prefix + "revision"] = std::string(release::kRevision);
    s[prefix + "cal_date"] = dayBefore;
  }
  s["firmware_date"] = std::string(release::kFirmwareDate);
  s["area_boot_crc"] = imageCrc(releaseFolder, release::kBootImage);
  s["area_program0_crc"] = imageCrc(releaseFolder, release::kFactoryImage);
  s["area_program1_crc"] = imageCrc(releaseFolder, release::kBlankImage);
  std::string pages;
  // Joins the names with ':' in the release's order, so the same pages in another order count as a
  // difference.
  for (const auto page : release::kWebFiles)
    pages += (pages.empty() ? "" : ":") + std::string(page);
  s["web_pages"] = pages;
  // The update may have run past midnight.
  return differences(
      now, s, {{"cal_date", localDate()}, {"saved_cal_date", localDate()}});
}

}  // namespace gw::test
