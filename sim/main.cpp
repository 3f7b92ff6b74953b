// gateway-sim: a simulated model-5246 gateway on the network.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "gw_version.h"
#include "sim/flash_file.h"
#include "sim/options.h"
#include "sim/server.h"

namespace {

// Global because a signal handler gets no argument to find them by. Handlers write to end 1, and
// the poll loop watches end 0.
int stopPipe[2] = {-1, -1};
int powerCutPipe[2] = {-1, -1};
int dropPipe[2] = {-1, -1};

// write() is one of the few calls allowed in a signal handler, so the real work is left to the
// loop. If the pipe is full the byte is lost, but those already in it wake the loop just the same.
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
}

// SIGUSR1: the power fails now.
void onPowerCut(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(powerCutPipe[1], &c, 1);
}

// SIGUSR2: every connection drops, the unit stays up.
void onDrop(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(dropPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  gw::sim::Options options;
  std::string error;
  if (!gw::sim::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "gateway-sim: %s\n(--help lists the options)\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(gw::sim::usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("gateway-sim %s\n", GW_VERSION);
    return 0;
  }
  // Made before any handler is installed, so no handler sees -1. Draining a pipe reads until it is
  // empty and relies on O_NONBLOCK to stop there.
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      ::pipe2(powerCutPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      ::pipe2(dropPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return 1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction cut {};
  cut.sa_handler = onPowerCut;
  cut.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &cut, nullptr);
  struct sigaction drop {};
  drop.sa_handler = onDrop;
  drop.sa_flags = SA_RESTART;
  sigaction(SIGUSR2, &drop, nullptr);
  // Writing to a peer that has gone then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  gw::sim::UnitModel model(options.unit);
  if (!options.flashFile.empty() &&
      !gw::sim::powerOnFromFlashFile(options.flashFile, model, error)) {
    std::fprintf(stderr, "gateway-sim: %s: %s\n", options.flashFile.c_str(),
                 error.c_str());
    return 1;
  }
  gw::sim::FaultTable faults;
  // The order of the command line is kept, and take() prefers the earlier fault.
  for (const auto& f : options.faults) faults.add(f);
  // Declared after the options, model and faults it is given, so it is destroyed before them.
  gw::sim::Server server(options, model, faults);
  if (!server.start(error)) {
    std::fprintf(stderr, "gateway-sim: %s\n", error.c_str());
    return 1;
  }
  server.run(stopPipe[0], powerCutPipe[0], dropPipe[0]);
  server.stop();
  return 0;
}
