// Any page parses as a notice page; every document has a name and a unique URL.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "portal/scrape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  orvelo::portal::NoticePage page =
      orvelo::portal::parseNotice(in, "https://portal.example/notice?id=1");
  std::set<std::string> urls;
  for (const auto& f : page.files) {
    if (f.Name.empty() || !urls.insert(f.URL).second) __builtin_trap();
  }
  return 0;
}
