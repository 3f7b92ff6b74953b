/*
 * Gives a test its own simulated unit, points the library at it and moves the process into a
 * folder filled with the release files. startUnit may be called again within a test: it then
 * restarts the unit but leaves the folder as it is, with a non-empty oldDir_ as the mark that it
 * was prepared. TearDown undoes the process-wide changes, the library's options and the working
 * folder.
 */
#include "tests/library/unit_fixture.h"

#include <unistd.h>

#include "tools/release_files.h"
#include "vxi11/vxi11.h"

namespace gw::test {

void OnSimUnit::startUnit(const std::vector<std::string>& options) {
  if (SimUnit::program().empty())
    GTEST_SKIP() << "no gateway-sim in this build";
  vxi11_disconnect();
  if (unit_) {
    unit_->restart(options);
  } else {
    unit_ = std::make_unique<SimUnit>(options);
  }
  ASSERT_TRUE(unit_->ready());
  unit_->useFromLibrary(kIoTimeoutMs);
  if (oldDir_.empty()) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Set before the files are written, so TearDown returns to the old folder even if an assertion
    // below ends the set-up early.
    oldDir_ = cwd;
    for (const auto& f : tools::releaseImages())
      ASSERT_TRUE(tools::writeFile(work_.path(), f));
    for (const auto& f : tools::webPages())
      ASSERT_TRUE(tools::writeFile(work_.path(), f));
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
  }
}

void OnSimUnit::TearDown() {
  vxi11_disconnect();
  unit_.reset();
  vxi11_set_test_options(nullptr);
  if (!oldDir_.empty()) {
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
  }
}

void OnSimUnit::expectState(const std::string& key, const std::string& value) {
  const bool reached = unit_->waitForState(key, value, std::chrono::seconds(2));
  EXPECT_TRUE(reached) << key << " is " << unit_->stateValue(key)
                       << ", expected " << value;
}

std::int32_t OnSimUnit::linkUnit() {
  std::int32_t link = 0;
  EXPECT_EQ(vxi11_create_link(kUnit, 0, 0, 0, &link), VXI11_OK);
  EXPECT_NE(link, 0);
  return link;
}

std::string OnSimUnit::query(std::int32_t link, const std::string& command,
                             int* status) {
  int result =
      vxi11_device_write(link, VXI11_FLAG_END, (command + "\n").c_str());
  std::string reply;
  // Only a command with a question mark has a reply to fetch.
  if (result == VXI11_OK && command.find('?') != std::string::npos) {
    char buffer[100];
    std::int32_t length = sizeof buffer;
    result =
        vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, buffer, &length, '\n');
    // The read replaces the buffer size in length with the byte count; a negative count must not
    // reach the cast, where it would become huge.
    reply.assign(buffer, static_cast<std::size_t>(std::max(length, 0)));
  }
  // A caller that passes status judges the result itself; otherwise a failure fails the test here.
  if (status != nullptr) {
    *status = result;
  } else {
    EXPECT_EQ(result, VXI11_OK) << command;
  }
  return reply;
}

}  // namespace gw::test
