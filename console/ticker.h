// On a terminal, while a step runs, a line that counts its seconds: a
// flash step blocks inside the library for a long time, and the operator
// must see that the program is alive.  The count runs on a thread of its
// own that writes only to the terminal and never touches the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gw::console {

class Ticker {
 public:
  // Writes to `fd`, which must be a terminal.
  explicit Ticker(int fd);
  // Stops the thread and clears its line.
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // The step now running; the count starts again.
  void label(const std::string& step);
  // Runs `print` with the count's line cleared first; the count starts
  // again after it.
  void quiet(const std::function<void()>& print);
  // While a question waits for its answer, no count is shown.
  void hold(bool on);

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  // With the lock held.
  void clear();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool held_ = false;
  bool shown_ = false;
  long long shownSeconds_ = 0;
  std::string label_;
  Clock::time_point since_ = Clock::now();
  std::thread thread_;
};

}  // namespace gw::console
