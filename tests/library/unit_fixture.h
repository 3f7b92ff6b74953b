// The fixture of the tests against the simulated unit: a unit of its own
// per test, the library pointed at it, and a working folder holding the
// release images and web pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"

namespace gw::test {

constexpr char kUnit[] = "127.0.0.1";
constexpr char kIdentity[] =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n";
constexpr int kIoTimeoutMs = 500;
constexpr int kConnectTimeoutMs = SimUnit::kLibraryConnectTimeoutMs;

class OnSimUnit : public ::testing::Test {
 protected:
  void SetUp() override { startUnit({}); }
  void TearDown() override;

  // (Re)starts the unit with these options; fails the test if it cannot.
  void startUnit(const std::vector<std::string>& options);

  // The first link to the unit.
  std::int32_t linkUnit();
  // Writes `command` and a line feed; for a query reads the reply into a
  // 100-byte buffer and returns the bytes written there.
  std::string query(std::int32_t link, const std::string& command,
                    int* status = nullptr);

  // The unit writes its state file after it answered, so a check of the
  // state polls until the value shows, with a deadline.
  void expectState(const std::string& key, const std::string& value);

  std::unique_ptr<SimUnit> unit_;
  TempDir work_;
  std::string oldDir_;
};

}  // namespace gw::test
