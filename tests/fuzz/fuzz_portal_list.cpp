// Any page parses as a notice list; every notice has digits for an ID. The element scanner
// finds exactly what anchorRe, headingRe and labelRe find.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/scrape.hpp"
#include "tests/fuzz/same_matches.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = orvelo::portal;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  p::ListPage page = p::parseList(in, "https://portal.example/notices");
  for (const auto& n : page.notices) {
    if (n.ID.empty() || n.ID.find_first_not_of("0123456789") != std::string::npos) {
      __builtin_trap();
    }
  }
  (void)p::pagerInfo(page.links);
  if (size < 4096) {
    p::Subject s(in);
    sameMatches(p::findElements(p::Element::Anchor, in, 0, size),
                s.findAll(p::patterns().anchorRe));
    sameMatches(p::findElements(p::Element::Heading, in, 0, size),
                s.findAll(p::patterns().headingRe));
    sameMatches(p::findElements(p::Element::Label, in, 0, size), s.findAll(p::patterns().labelRe));
  }
  return 0;
}
