// The web pages of vxi11_flash_webservice: the ':'-joined list of file names,
// every file read before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/local_file.h"
#include "vxi11/proto/rpc/gwconfig.h"

namespace vxi11::web {

struct Page {
  std::string name;
  files::FileBytes bytes;
};

// Longest list read, terminator excluded: every page name at its longest.
constexpr std::size_t kMaxList = GW_MAX_PAGES * (GW_MAX_NAME + 1);

// VXI11_OK with every page read, or the first failure: _BAD_ARGUMENT (no
// list, no NUL within kMaxList, more pages than the unit takes),
// _FILE_NAME (an empty name, a folder, a name too long for the unit),
// _PAGE_REPEATED (a name twice: the unit would keep one of them), or the
// file's own read failure.
int load(const char* list, std::vector<Page>& pages);

}  // namespace vxi11::web
