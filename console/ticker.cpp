/*
 * A thread wakes about twice a second and, once the silence has lasted long enough, redraws one
 * line with its seconds. The mutex guards the shared state and the writing too, so a count never
 * lands inside a line printed through quiet().
 */
#include "console/ticker.h"

#include <unistd.h>

#include <cstdio>

namespace gw::console {

namespace {

// Only a pause this long is counted: a step that answers at once shows
// nothing.
constexpr auto kQuietFor = std::chrono::seconds(2);
constexpr auto kEvery = std::chrono::milliseconds(500);

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal gone away: the count is only a help
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// thread_ is declared last in the class, so the members that run() reads exist before the thread
// starts.
Ticker::Ticker(int fd) : fd_(fd), thread_([this] { run(); }) {}

Ticker::~Ticker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    clear();
  }
  wake_.notify_all();
  // Joined with the lock released: run() needs the mutex to wake and see stopping_.
  thread_.join();
}

void Ticker::label(const std::string& step) {
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = step;
  since_ = Clock::now();
}

void Ticker::quiet(const std::function<void()>& print) {
  // Held while print runs, so print must not call this Ticker: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  clear();
  print();
  since_ = Clock::now();
}

void Ticker::hold(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = on;
  if (on) clear();
  since_ = Clock::now();
}

void Ticker::clear() {
  if (!shown_) return;
  writeAll(fd_, "\r\033[K");
  shown_ = false;
}

void Ticker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kEvery);
    if (stopping_ || held_) continue;
    const auto quietFor = Clock::now() - since_;
    if (quietFor < kQuietFor) continue;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(quietFor).count();
    // Waking at 2.0 s and 2.5 s gives 2 both times; the second draws nothing.
    if (shown_ && seconds == shownSeconds_) continue;
    shownSeconds_ = seconds;
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[K  ... %s: %lld s", label_.c_str(),
                  static_cast<long long>(seconds));
    writeAll(fd_, line);
    shown_ = true;
  }
}

}  // namespace gw::console
