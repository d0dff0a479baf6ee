// Any bytes as a letter text, with the first line also given as the document-name hint:
// ParseOficio must return records without crashing, and folding must keep the number of
// characters, which carrying positions from folded text back to the original relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string hint(text.substr(0, text.find('\n')));
  auto records = orvelo::parser::ParseOficio(text, {hint});
  if (records.empty()) std::abort();
  if (orvelo::base::runeCount(orvelo::parser::fold(text)) != orvelo::base::runeCount(text)) {
    std::abort();
  }
  return 0;
}
