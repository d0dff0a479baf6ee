// Character-position helpers over UTF-8 texts, counting as text.hpp does: an invalid byte
// is one character.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvelo::base {

// Bytes taken by the first n characters of s (all of s when it has fewer).
size_t runeOffset(std::string_view s, size_t n);
// count characters of s starting at character from (clipped to the text).
std::string_view runeSlice(std::string_view s, size_t from, size_t count);
// s without the characters of set at both ends.
std::string_view trimRunes(std::string_view s, std::u32string_view set);

}  // namespace orvelo::base
