// Any bytes turn into one line of text: no raw line breaks, no white space at the ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portal/html_entities.hpp"
#include "portal/scrape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string t = orvelo::portal::text(in);
  if (t.find('\n') != std::string::npos || t.find("  ") != std::string::npos) __builtin_trap();
  (void)orvelo::portal::htmlUnescape(in);
  (void)orvelo::portal::isoDate(in);
  (void)orvelo::portal::resolve("https://portal.example/a/notices?inf=0&sup=0", std::string(in));
  return 0;
}
