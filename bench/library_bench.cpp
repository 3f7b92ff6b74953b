// The instrument library as its users call it, through libvxi11.so:
//   library_bench query HOST N       N write+read pairs, then N vxi11_query
//   library_bench link HOST N        N link set-ups, each to its reply
//   library_bench flash HOST AREA F  one vxi11_flash_file, the process's first
// Samples as samples.h prints them; exit status 1 on any failed call.
// BENCH_PORTMAP_PORT, when set, is the unit's portmapper port (else 111).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/samples.h"
#include "vxi11/vxi11.h"

namespace {

constexpr char kQuery[] = "*IDN?\n";

int failed(const char* what, int status) {
  std::fprintf(stderr, "library_bench: %s: %d %s\n", what, status,
               vxi11_status_text(status));
  return 1;
}

int queries(const char* host, int n) {
  int32_t link = 0;
  int status = vxi11_create_link(host, 0, 0, 0, &link);
  if (status != VXI11_OK) return failed("vxi11_create_link", status);
  char reply[256];
  for (int i = 0; i < n; ++i) {
    const double start = benchNowUs();
    status = vxi11_device_write(link, VXI11_FLAG_END, kQuery);
    int32_t length = sizeof reply;
    if (status == VXI11_OK)
      status =
          vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, reply, &length, '\n');
    if (status != VXI11_OK) return failed("write and read", status);
    benchSample("two_calls", benchNowUs() - start);
  }
  for (int i = 0; i < n; ++i) {
    int32_t length = sizeof reply;
    const double start = benchNowUs();
    status =
        vxi11_query(link, kQuery, VXI11_FLAG_TERMCHRSET, reply, &length, '\n');
    if (status != VXI11_OK) return failed("vxi11_query", status);
    benchSample("query", benchNowUs() - start);
  }
  vxi11_disconnect();
  return 0;
}

int links(const char* host, int n) {
  for (int i = 0; i < n; ++i) {
    int32_t link = 0;
    const double start = benchNowUs();
    const int status = vxi11_create_link(host, 0, 0, 0, &link);
    const double took = benchNowUs() - start;
    if (status != VXI11_OK) return failed("vxi11_create_link", status);
    benchSample("link", took);
    vxi11_disconnect();
  }
  return 0;
}

int flash(const char* host, int area, const char* file) {
  int32_t link = 0;
  int status = vxi11_create_link(host, 0, 0, 0, &link);
  if (status != VXI11_OK) return failed("vxi11_create_link", status);
  const double start = benchNowUs();
  status = vxi11_flash_file(area, file);
  const double took = benchNowUs() - start;
  if (status != VXI11_OK) return failed("vxi11_flash_file", status);
  benchSample("flash", took);
  vxi11_disconnect();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vxi11_test_options options{};
  if (const char* port = std::getenv("BENCH_PORTMAP_PORT"))
    options.portmapper_port = static_cast<uint16_t>(std::atoi(port));
  vxi11_set_test_options(&options);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "query" && argc == 4) return queries(argv[2], std::atoi(argv[3]));
  if (mode == "link" && argc == 4) return links(argv[2], std::atoi(argv[3]));
  if (mode == "flash" && argc == 5)
    return flash(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr,
               "usage: library_bench query HOST N | link HOST N |"
               " flash HOST AREA FILE\n");
  return 2;
}
