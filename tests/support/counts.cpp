/*
 * Appends key=value lines to a file per process and turns two kinds of checks into both a count
 * and a test failure. A check is counted before it is judged, so a failed one adds two lines, the
 * check and the miss. Without a folder, or when the file cannot be opened, counting is skipped and
 * the checks still work.
 */
#include "tests/support/counts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace gw::test {

void addCount(const std::string& key, long long n) {
  const char* dir = std::getenv("GW_TEST_COUNTS_DIR");
  if (dir == nullptr || *dir == '\0') return;
  const std::string path =
      std::string(dir) + "/" + std::to_string(::getpid()) + ".counts";
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line, so lines of processes that share the folder never
  // interleave.
  const std::string line = key + "=" + std::to_string(n) + "\n";
  [[maybe_unused]] const ssize_t written =
      ::write(fd, line.data(), line.size());
  ::close(fd);
}

void expectWithinBound(std::chrono::steady_clock::duration took,
                       std::chrono::milliseconds bound,
                       const std::string& what) {
  addCount("bound_checks");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
  std::printf("%s: %lld ms, bound %lld ms\n", what.c_str(),
              static_cast<long long>(ms.count()),
              static_cast<long long>(bound.count()));
  // With the 500 ms slack, a call bound to 2000 ms fails only above 2500 ms.
  if (took <= bound + kSchedulingSlack) return;
  addCount("past_bound");
  ADD_FAILURE() << what << " took " << ms.count() << " ms, past its bound of "
                << bound.count() << " ms";
}

void expectNothingLost(bool kept, const std::string& what) {
  addCount("data_checks");
  if (kept) return;
  addCount("lost_data");
  ADD_FAILURE() << "lost: " << what;
}

}  // namespace gw::test
