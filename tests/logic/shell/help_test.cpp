// The Help button and the double click: which file each opens, from the
// files there are, the viewers installed and what opening a file gives.
#include "shell/help.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/logic/support/fake_clock.h"
#include "tests/logic/support/fake_library.h"
#include "tests/logic/support/fake_record.h"
#include "tests/logic/support/fake_view.h"

namespace gw::test {
namespace {

using gw::core::HelpTopic;

// The fakes compare whole paths as text, so these constants have to agree: kBeside is kProgramDir
// joined to the help file's name, and kWorking is kWorkingDir joined to the same name. A handler
// is given only the two folders, so changing a folder without its joined path breaks the rows that
// expect that file.
constexpr const char* kProgramDir = "/usr/bin";
constexpr const char* kWorkingDir = "/var/lib/gateway-update";
constexpr const char* kBeside = "/usr/bin/M52xx_Update_Help.chm";
constexpr const char* kWorking =
    "/var/lib/gateway-update/M52xx_Update_Help.chm";
constexpr const char* kDblClick = "/opt/help/Contents.chm";
constexpr const char* kGuide = "/usr/share/gateway-update/help/index.html";

// Answers from two sets instead of the disk, so no row depends on what the test machine has
// installed. The sets are independent: a path in files but not in viewable stands for a help file
// that exists while no installed program can show it.
class FakePlaces : public gw::shell::HelpPlaces {
 public:
  bool isFile(const std::string& path) const override {
    return files.count(path) > 0;
  }
  bool hasViewerFor(const std::string& path) const override {
    return viewable.count(path) > 0;
  }
  std::string programFolder() const override { return kProgramDir; }
  std::string workingFolder() const override { return kWorkingDir; }

  std::set<std::string> files;
  std::set<std::string> viewable;
};

// A view whose viewer fails for the files named.
class HelpView : public FakeView {
 public:
  bool openHelp(const std::string& file, HelpTopic topic) override {
    // The base call comes first so that an attempt is recorded in helpOpened even when it is about
    // to fail. Its own result is dropped; the failing set alone decides what the handler is told.
    FakeView::openHelp(file, topic);
    return failing.count(file) == 0;
  }
  std::set<std::string> failing;
};

using Opened = std::vector<std::pair<std::string, HelpTopic>>;

struct HelpCase {
  const char* name;
  // A plain function pointer is enough because both handlers have this signature, so one test body
  // serves the button and the double click.
  void (*handler)(gw::core::Program&, const gw::shell::HelpPlaces&);
  std::set<std::string> files;
  std::set<std::string> viewable;
  std::set<std::string> failing;
  // The attempts in order, failed ones included, each with its topic. A file that was passed over
  // without being tried must not appear here.
  Opened opened;
};

class Help : public ::testing::TestWithParam<HelpCase> {};

// The program is built by hand because the view has to be a HelpView. StartUp is not run, so the
// view's log holds what the handler did and nothing else.
TEST_P(Help, OpensTheFileThatCanBeShownAndChangesNothingElse) {
  const HelpCase& hc = GetParam();
  HelpView view;
  FakeLibrary lib;
  FakeClock clock;
  FakeRecord record;
  gw::core::Program program{view, lib, clock, record};
  program.dblClickHelpPath = kDblClick;
  program.helpGuidePath = kGuide;
  // An open link and a programmed unit are set up first, so that a handler which reset either of
  // them would be caught by the last two checks.
  program.state.budlink = 5;
  program.state.UpdateState = gw::core::stage::kProgrammed;
  FakePlaces places;
  places.files = hc.files;
  places.viewable = hc.viewable;
  view.failing = hc.failing;

  hc.handler(program, places);

  EXPECT_EQ(view.helpOpened, hc.opened);
  // With a start position of 0, rfind can match only at the front of the entry, so this asks
  // whether the entry begins with "help ".
  for (const std::string& entry : view.log)
    EXPECT_EQ(entry.rfind("help ", 0), 0u)
        << "no message, no beep, no change of the window: " << entry;
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_EQ(program.state.budlink, 5);
  EXPECT_EQ(program.state.UpdateState, gw::core::stage::kProgrammed);
}

constexpr auto kButton = gw::shell::HelpClick;
constexpr auto kDouble = gw::shell::DoubleClick;
// The topic follows the control that was used, not the file that is opened: the guide gets Default
// from the button and Contents from the double click.
constexpr auto kDefault = HelpTopic::Default;
constexpr auto kContents = HelpTopic::Contents;

// The button looks beside the program, then in the working folder, and takes the guide when no
// help file can be shown. In button_viewer_fails_then_the_guide, kWorking exists and has a viewer,
// so it is tried, fails, and the guide follows: two entries. In button_no_viewer_opens_the_guide
// it is skipped without a try: one entry. With no guide either, the help file is opened
// regardless, by its bare name if it was not found. The double click knows only its own file and
// the guide, so it ignores kWorking even where that could be shown.
INSTANTIATE_TEST_SUITE_P(
    Choices, Help,
    ::testing::Values(HelpCase{"button_file_beside_the_program_first",
                               kButton,
                               {kBeside, kWorking, kGuide},
                               {kBeside, kWorking},
                               {},
                               {{kBeside, kDefault}}},
                      HelpCase{"button_file_in_the_working_folder",
                               kButton,
                               {kWorking, kGuide},
                               {kWorking},
                               {},
                               {{kWorking, kDefault}}},
                      HelpCase{"button_no_file_opens_the_guide",
                               kButton,
                               {kGuide},
                               {},
                               {},
                               {{kGuide, kDefault}}},
                      HelpCase{"button_no_viewer_opens_the_guide",
                               kButton,
                               {kWorking, kGuide},
                               {},
                               {},
                               {{kGuide, kDefault}}},
                      HelpCase{"button_viewer_fails_then_the_guide",
                               kButton,
                               {kWorking, kGuide},
                               {kWorking},
                               {kWorking},
                               {{kWorking, kDefault}, {kGuide, kDefault}}},
                      HelpCase{"button_no_guide_leaves_it_to_the_desktop",
                               kButton,
                               {kWorking},
                               {},
                               {},
                               {{kWorking, kDefault}}},
                      HelpCase{"button_nothing_installed_names_the_file",
                               kButton,
                               {},
                               {},
                               {},
                               {{"M52xx_Update_Help.chm", kDefault}}},
                      HelpCase{"button_guide_fails_too",
                               kButton,
                               {kGuide},
                               {},
                               {kGuide},
                               {{kGuide, kDefault},
                                {"M52xx_Update_Help.chm", kDefault}}},
                      HelpCase{"double_click_its_own_file",
                               kDouble,
                               {kDblClick, kWorking, kGuide},
                               {kDblClick, kWorking},
                               {},
                               {{kDblClick, kContents}}},
                      HelpCase{"double_click_file_missing_opens_the_guide",
                               kDouble,
                               {kWorking, kGuide},
                               {kWorking},
                               {},
                               {{kGuide, kContents}}},
                      HelpCase{"double_click_no_viewer_opens_the_guide",
                               kDouble,
                               {kDblClick, kGuide},
                               {},
                               {},
                               {{kGuide, kContents}}},
                      HelpCase{"double_click_nothing_installed_names_its_file",
                               kDouble,
                               {},
                               {},
                               {},
                               {{kDblClick, kContents}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
