// The session API as programs behind the gateway call it, through
// libvxi11.so, against the bus that bench/sections/bus_unit.py gives the
// simulated unit (instrument I at gpib0,1+I/10,I%10 answering
// "BENCH,DEV-I,I,1.0"; a silent one at gpib0,30):
//   session_bench threads HOST T L Q  T threads, L links each, Q queries a
//                                     link: "queries_per_second", "wrong"
//   session_bench abort HOST N        N reads of the silent instrument,
//                                     each aborted from another thread:
//                                     "abort_return" (from the abort's call)
//   session_bench srq HOST T N        N service requests over T links from
//                                     T threads, each waited for:
//                                     "srq_delivery" (from the command that
//                                     raises it), "srq_lost"
// Samples as samples.h prints them; exit status 1 on a failed call.
// BENCH_PORTMAP_PORT, when set, is the unit's portmapper port (else 111).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/samples.h"
#include "vxi11/vxi11_session.h"

namespace {

constexpr int kIoMs = 10000;

std::string resourceOf(const char* host, int instrument) {
  return std::string("TCPIP::") + host + "::gpib0," +
         std::to_string(1 + instrument / 10) + "," +
         std::to_string(instrument % 10) + "::INSTR";
}

std::string identityOf(int instrument) {
  return "BENCH,DEV-" + std::to_string(instrument) + "," +
         std::to_string(instrument) + ",1.0\n";
}

int failed(const char* what, int status) {
  std::fprintf(stderr, "session_bench: %s: %d %s\n", what, status,
               vxi11_status_text(status));
  return 1;
}

struct Context {
  vxi11_context* context = nullptr;
  int status = VXI11_OK;
  Context() {
    status = vxi11_context_new(&context);
    if (status != VXI11_OK) return;
    if (const char* port = std::getenv("BENCH_PORTMAP_PORT"))
      vxi11_context_set(context, VXI11_CONTEXT_PORTMAPPER_PORT,
                        std::atoi(port));
    vxi11_context_set(context, VXI11_CONTEXT_IO_TIMEOUT_MS, kIoMs);
  }
  ~Context() {
    if (context != nullptr) vxi11_context_free(context);
  }
};

int send(vxi11_link* link, const char* message) {
  return vxi11_link_write(
      link, message, static_cast<int32_t>(std::strlen(message)), 1, nullptr);
}

// Every thread opens its links, all wait for the last, then each runs its
// queries; the figure is the whole work over the time from the start
// signal to the last thread's end.
int threads(const char* host, int nThreads, int nLinks, int nQueries) {
  Context c;
  if (c.status != VXI11_OK) return failed("vxi11_context_new", c.status);
  std::atomic<int> opened{0}, wrong{0}, errors{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < nThreads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<vxi11_link*> links;
      for (int k = 0; k < nLinks; ++k) {
        vxi11_link* link = nullptr;
        const int status = vxi11_link_open(
            c.context, resourceOf(host, t * nLinks + k).c_str(), 0, &link);
        if (status != VXI11_OK) {
          failed("vxi11_link_open", status);
          ++errors;
        } else {
          links.push_back(link);
        }
      }
      ++opened;
      while (!go) std::this_thread::yield();
      char reply[128];
      for (int q = 0; q < nQueries; ++q) {
        for (std::size_t k = 0; k < links.size(); ++k) {
          int32_t count = 0;
          const int status = vxi11_link_query(links[k], "*IDN?\n", reply,
                                              sizeof reply, &count, nullptr);
          if (status != VXI11_OK) {
            ++errors;
            continue;
          }
          if (std::string(reply, static_cast<std::size_t>(count)) !=
              identityOf(t * nLinks + static_cast<int>(k)))
            ++wrong;
        }
      }
      for (vxi11_link* link : links) vxi11_link_close(link);
    });
  }
  while (opened < nThreads) std::this_thread::yield();
  const double start = benchNowUs();
  go = true;
  for (auto& thread : pool) thread.join();
  const double took = benchNowUs() - start;
  const double total = static_cast<double>(nThreads) * nLinks * nQueries;
  std::printf("queries_per_second %.1f\nwrong %d\nerrors %d\n",
              total / (took / 1e6), wrong.load(), errors.load());
  return errors == 0 ? 0 : 1;
}

int aborts(const char* host, int n) {
  Context c;
  if (c.status != VXI11_OK) return failed("vxi11_context_new", c.status);
  vxi11_link* link = nullptr;
  const std::string silent =
      std::string("TCPIP::") + host + "::gpib0,30::INSTR";
  int status = vxi11_link_open(c.context, silent.c_str(), 0, &link);
  if (status != VXI11_OK) return failed("vxi11_link_open", status);
  for (int i = 0; i < n; ++i) {
    status = send(link, "*IDN?\n");
    if (status != VXI11_OK) return failed("vxi11_link_write", status);
    std::atomic<bool> reading{false};
    double returned = 0;
    int readStatus = VXI11_OK;
    std::thread reader([&] {
      char buffer[64];
      int32_t count = 0;
      reading = true;
      readStatus =
          vxi11_link_read(link, buffer, sizeof buffer, &count, nullptr);
      returned = benchNowUs();
    });
    while (!reading) std::this_thread::yield();
    // Time for the read to reach the unit, which nothing here can see.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double start = benchNowUs();
    status = vxi11_link_abort(link);
    reader.join();
    if (status != VXI11_OK) return failed("vxi11_link_abort", status);
    if (readStatus != VXI11_ABORT)
      return failed("the aborted read", readStatus);
    benchSample("abort_return", returned - start);
  }
  vxi11_link_close(link);
  return 0;
}

// Each thread, on an instrument of its own, makes it request service
// (operation complete, which its enables turn into a service request),
// waits for it, then serial-polls it and clears its event status.
int srqs(const char* host, int nThreads, int n) {
  Context c;
  if (c.status != VXI11_OK) return failed("vxi11_context_new", c.status);
  std::atomic<int> lost{0}, errors{0};
  std::mutex printing;
  std::vector<std::thread> pool;
  for (int t = 0; t < nThreads; ++t) {
    pool.emplace_back([&, t] {
      vxi11_link* link = nullptr;
      int status =
          vxi11_link_open(c.context, resourceOf(host, t).c_str(), 0, &link);
      const std::string handle = "srq" + std::to_string(t);
      if (status == VXI11_OK)
        status = vxi11_link_enable_srq(link, 1, handle.data(),
                                       static_cast<int32_t>(handle.size()));
      if (status == VXI11_OK) status = send(link, "*SRE 32;*ESE 1\n");
      if (status != VXI11_OK) {
        failed("setting up service requests", status);
        ++errors;
        return;
      }
      std::vector<double> delivery;
      const int mine = n / nThreads + (t < n % nThreads ? 1 : 0);
      int delivered = 0;
      for (int i = 0; i < mine; ++i) {
        const double start = benchNowUs();
        status = send(link, "*OPC\n");
        if (status != VXI11_OK) {
          ++errors;
          break;
        }
        int32_t count = 0;
        status = vxi11_link_wait_srq(link, 1000, &count);
        if (status == VXI11_OK) {
          delivery.push_back(benchNowUs() - start);
          delivered += count;
        }
        // The serial poll that takes the request, and the event status
        // cleared, so that the next *OPC raises a new one.
        uint8_t stb = 0;
        if (vxi11_link_readstb(link, &stb) != VXI11_OK ||
            send(link, "*CLS\n") != VXI11_OK)
          ++errors;
      }
      // Any that came after their wait gave up are late, not lost.
      int32_t late = 0;
      if (vxi11_link_wait_srq(link, 200, &late) == VXI11_OK) delivered += late;
      lost += mine - delivered;
      vxi11_link_close(link);
      const std::lock_guard<std::mutex> lock(printing);
      for (double us : delivery) benchSample("srq_delivery", us);
    });
  }
  for (auto& thread : pool) thread.join();
  std::printf("srq_lost %d\n", lost.load());
  return errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "threads" && argc == 6)
    return threads(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]));
  if (mode == "abort" && argc == 4) return aborts(argv[2], std::atoi(argv[3]));
  if (mode == "srq" && argc == 5)
    return srqs(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: session_bench threads HOST T L Q | abort HOST N |"
               " srq HOST T N\n");
  return 2;
}
