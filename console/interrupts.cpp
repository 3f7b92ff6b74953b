/*
 * Turns SIGINT and SIGTERM into an orderly stop first and an immediate one after. The first signal
 * sets the flag behind asked() and puts a byte into a pipe, which ends a wait on wakeFd(). The
 * second writes out what setLastWord() last stored and ends the process. The words lie ready in
 * fixed buffers, since a signal handler must not allocate or lock.
 */
#include "console/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace gw::console::interrupts {

namespace {

constexpr std::size_t kMax = 4096;

// What a second interrupt leaves, in two copies: the handler reads the one
// the run is not writing.
struct LastWord {
  char path[kMax] = {};
  char line[kMax] = {};
  char said[kMax] = "nothing was changed on the unit.";
};
LastWord words[2];
std::atomic<int> current{0};

volatile std::sig_atomic_t firstSignal = 0;
int wakePipe[2] = {-1, -1};

void writeAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void copy(char (&to)[kMax], const std::string& from) {
  const std::size_t n = std::min(from.size(), kMax - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Only calls that a signal handler may make.
void onSignal(int signal) {
  if (firstSignal == 0) {
    firstSignal = signal;
    writeAll(STDERR_FILENO,
             "\ngateway-update-cli: interrupted: stopping after the call "
             "under way (a question is answered Cancel or No); a second "
             "Ctrl-C stops at once, leaving the update as it stands then\n");
    if (wakePipe[1] >= 0) writeAll(wakePipe[1], "!");
    return;
  }
  const LastWord& w = words[current.load(std::memory_order_acquire)];
  if (w.line[0] != '\0') {
    // Opened without O_CREAT: a record file that does not exist is not made here, and the line is
    // dropped.
    const int fd = ::open(w.path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      writeAll(fd, w.line);
      ::fsync(fd);
      ::close(fd);
    }
  }
  writeAll(STDERR_FILENO, "\ngateway-update-cli: stopped at once: ");
  writeAll(STDERR_FILENO, w.said);
  writeAll(STDERR_FILENO, "\n");
  std::signal(signal, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one is delivered on return and ends
  // the process by the default action; the parent sees a death by signal.
  std::raise(signal);
}

}  // namespace

void catchThem() {
  // The pipe comes before the handlers, which write to it. It is non-blocking so that a full pipe
  // cannot hang a handler.
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // A library call under way goes on: the run stops after it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool asked() { return firstSignal != 0; }

int wakeFd() { return wakePipe[0]; }

void setLastWord(const std::string& recordPath, const std::string& recordLine,
                 const std::string& said) {
  // Fills the copy that is not current, then switches to it: with 0 current, copy 1 is written and
  // published. A signal in between finds the old words whole.
  const int next = 1 - current.load(std::memory_order_relaxed);
  copy(words[next].path, recordPath);
  copy(words[next].line, recordLine);
  copy(words[next].said, said);
  current.store(next, std::memory_order_release);
}

}  // namespace gw::console::interrupts
