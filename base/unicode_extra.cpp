/*
 * Counts characters by stepping decodeRune from the front, so finding a position takes time linear
 * in the bytes before it.
 */
#include "base/unicode_extra.hpp"

#include "base/text.hpp"

namespace orvelo::base {

size_t runeOffset(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size() && n > 0; --n) i += decodeRune(s, i).len;
  return i;
}

std::string_view runeSlice(std::string_view s, size_t from, size_t count) {
  size_t b = runeOffset(s, from);
  size_t e = b + runeOffset(s.substr(b), count);
  return s.substr(b, e - b);
}

std::string_view trimRunes(std::string_view s, std::u32string_view set) {
  size_t b = 0;
  while (b < s.size()) {
    Rune r = decodeRune(s, b);
    if (set.find(r.cp) == std::u32string_view::npos) break;
    b += r.len;
  }
  // e advances only past characters outside set, so inner ones survive: trimming "-" from "a-b--"
  // leaves e at 3.
  size_t e = b;
  for (size_t i = b; i < s.size();) {
    Rune r = decodeRune(s, i);
    i += r.len;
    if (set.find(r.cp) == std::u32string_view::npos) e = i;
  }
  return s.substr(b, e - b);
}

}  // namespace orvelo::base
