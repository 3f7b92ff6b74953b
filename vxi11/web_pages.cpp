/*
 * Splits a ':'-joined list and loads each named file into memory, checking the whole list before
 * any file is read; one failed read empties the result, so the caller never gets a partial set.
 */
#include "vxi11/web_pages.h"

#include <cstring>
#include <set>

#include "vxi11/config_procs.h"
#include "vxi11/local_file.h"
#include "vxi11/vxi11.h"

namespace vxi11::web {

int load(const char* list, std::vector<Page>& pages) {
  pages.clear();
  if (list == nullptr) return VXI11_E_BAD_ARGUMENT;
  // Looking one character past the limit tells a list of exactly kMaxList from a longer or
  // unterminated one.
  const std::size_t length = strnlen(list, kMaxList + 1);
  if (length > kMaxList) return VXI11_E_BAD_ARGUMENT;
  const std::string text(list, length);
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    // For the last name colon is npos, and substr cuts the oversized count at the end of the text.
    names.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (names.size() > GW_MAX_PAGES) return VXI11_E_BAD_ARGUMENT;
  for (const std::string& name : names)
    if (!files::bareName(name.c_str()) || name.size() > GW_MAX_NAME)
      return VXI11_E_FILE_NAME;
  const std::set<std::string> distinct(names.begin(), names.end());
  if (distinct.size() != names.size()) return VXI11_E_PAGE_REPEATED;
  for (const std::string& name : names) {
    Page page{name, {}};
    const int status = files::readWhole(name, GW_MAX_PAGE, page.bytes);
    if (status != VXI11_OK) {
      pages.clear();
      return status;
    }
    pages.push_back(std::move(page));
  }
  return VXI11_OK;
}

}  // namespace vxi11::web
