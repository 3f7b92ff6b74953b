#include "shell/help.h"

namespace gw::shell {
namespace {

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A name with a folder stands for itself; a bare name is looked for beside
// the program first, then in the working folder.  Empty when not found.
std::string locate(const std::string& name, const HelpPlaces& places) {
  if (name.find('/') != std::string::npos)
    return places.isFile(name) ? name : std::string();
  for (const std::string& folder :
       {places.programFolder(), places.workingFolder()}) {
    const std::string path = joined(folder, name);
    if (places.isFile(path)) return path;
  }
  return {};
}

// Reports nothing of its own: what the operator sees is what the viewer
// shows.  The file as named is the last resort, for the desktop's own
// handler, when neither it nor the guide could be shown.
void showHelp(core::Program& p, const HelpPlaces& places,
              const std::string& name, core::HelpTopic topic) {
  const std::string found = locate(name, places);
  const bool viewable = !found.empty() && places.hasViewerFor(found);
  if (viewable && p.view.openHelp(found, topic)) return;
  if (!p.helpGuidePath.empty() && places.isFile(p.helpGuidePath) &&
      p.view.openHelp(p.helpGuidePath, topic))
    return;
  if (!viewable) p.view.openHelp(found.empty() ? name : found, topic);
}

}  // namespace

void HelpClick(core::Program& p, const HelpPlaces& places) {
  showHelp(p, places, std::string(core::release::kHelpFile),
           core::HelpTopic::Default);
}

void DoubleClick(core::Program& p, const HelpPlaces& places) {
  showHelp(p, places, p.dblClickHelpPath, core::HelpTopic::Contents);
}

}  // namespace gw::shell
