// Any attribute text parses into a table without a crash, and the scanners for attributes,
// dates and notice numbers find exactly what attrRe, dateRe and noticeIDRe find.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/scrape.hpp"
#include "tests/fuzz/same_matches.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = orvelo::portal;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : p::attrs(in)) {
    if (name.empty()) __builtin_trap();
  }
  if (size < 4096) {
    p::Subject s(in);
    sameMatches(p::findAttributes(in), s.findAll(p::patterns().attrRe));
    sameMatches(p::findDates(in), s.findAll(p::patterns().dateRe));
    p::Match mine, want;
    bool found = p::findNoticeID(in, mine);
    if (found != s.find(p::patterns().noticeIDRe, want)) __builtin_trap();
    if (found) sameMatches({mine}, {want});
  }
  return 0;
}
