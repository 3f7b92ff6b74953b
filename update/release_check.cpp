/*
 * Has the library check the release files and returns the first fault found, leaving the message
 * and the decision to the caller. ProgramFlash runs badImage before badWebPage: a bad image ends
 * the run, while bad pages may be skipped. An empty result means that the files checked passed.
 */
#include "update/release_check.h"

#include <array>

#include "update/web_list.h"

namespace gw::update {

std::optional<ReleaseFault> badImage(core::Program& p) {
  // The order must match flashSteps(), since the index returned as the fault's step picks that
  // step's error line: 1 is the factory code image.
  const std::array<std::pair<std::int32_t, std::string_view>, 3> images = {{
      {core::area::kBoot, core::release::kBootImage},
      {core::area::kFactoryCode, core::release::kFactoryImage},
      {core::area::kUserProgram, core::release::kBlankImage},
  }};
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    const std::string file(images[i].second);
    const std::int16_t status = p.lib.check_image(images[i].first, file);
    if (status != 0) return ReleaseFault{i, file, status};
  }
  return std::nullopt;
}

std::optional<ReleaseFault> badWebPage(core::Program& p) {
  const core::ProgramState& s = p.state;
  for (std::size_t i = 0;
       i < core::kWebFileSlots && static_cast<int>(i) < s.WebFileCount; ++i) {
    const std::string& file = s.WebFiles[i];
    const std::int16_t status = p.lib.check_webservice(file + '\0');
    if (status != 0) return ReleaseFault{std::nullopt, file, status};
  }
  // A page named twice shows in the whole list only.
  const std::int16_t status =
      p.lib.check_webservice(WebPageList(s.WebFiles, s.WebFileCount));
  if (status != 0)
    return ReleaseFault{std::nullopt, "the list of web pages", status};
  return std::nullopt;
}

std::string describeFault(core::Program& p, const ReleaseFault& f) {
  return f.file + " in " + p.releaseFolder + ": " + p.lib.statusText(f.status);
}

}  // namespace gw::update
