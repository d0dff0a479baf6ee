// Any attribute text parses into a table without a crash, and the scanners for attributes,
// dates and notice numbers find exactly what attrRe, dateRe and noticeIDRe find.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/scrape.hpp"

namespace {

using orvelo::portal::Match;

void same(const std::vector<Match>& a, const std::vector<Match>& b) {
  if (a.size() != b.size()) __builtin_trap();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].count != b[i].count) __builtin_trap();
    for (size_t g = 0; g < a[i].count; ++g) {
      if (a[i].has(g) != b[i].has(g)) __builtin_trap();
      if (a[i].has(g) && a[i].groups[g] != b[i].groups[g]) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = orvelo::portal;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : p::attrs(in)) {
    if (name.empty()) __builtin_trap();
  }
  if (size < 4096) {
    p::Subject s(in);
    same(p::findAttributes(in), s.findAll(p::patterns().attrRe));
    same(p::findDates(in), s.findAll(p::patterns().dateRe));
    Match mine, want;
    bool found = p::findNoticeID(in, mine);
    if (found != s.find(p::patterns().noticeIDRe, want)) __builtin_trap();
    if (found) same({mine}, {want});
  }
  return 0;
}
