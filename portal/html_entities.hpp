// HTML character references: the HTML5 named ones (generated table) and numeric ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelo::portal {

struct Entity {
  std::string_view name;  // with its ";" where the name needs one
  char32_t first;
  char32_t second;  // 0 for names that stand for one character
};

extern const Entity kEntities[];
extern const size_t kEntityCount;

// Every character reference in `s` replaced by its characters, as browsers read text
// content: the legacy names also without ";" (longest known prefix), decimal and
// hexadecimal references with or without ";", code points 0x80-0x9F read as Windows-1252,
// and 0, surrogates and values beyond U+10FFFF as U+FFFD. Unknown references stay as
// written.
std::string htmlUnescape(std::string_view s);

}  // namespace orvelo::portal
