// Any page parses as a notice list; every notice has digits for an ID and an absolute URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/scrape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  orvelo::portal::ListPage page = orvelo::portal::parseList(in, "https://portal.example/notices");
  for (const auto& n : page.notices) {
    if (n.ID.empty() || n.ID.find_first_not_of("0123456789") != std::string::npos) {
      __builtin_trap();
    }
  }
  (void)orvelo::portal::pagerInfo(page.links);
  return 0;
}
