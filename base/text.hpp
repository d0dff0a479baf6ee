// UTF-8 text helpers. Texts are UTF-8 std::strings; an invalid byte counts as one
// character and reads as U+FFFD, so any bytes can pass through without a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvelo::base {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t cp;  // U+FFFD for an invalid byte
  size_t len;   // bytes taken, 1 for an invalid byte
};

// The character starting at byte `i` (i < s.size()).
Rune decodeRune(std::string_view s, size_t i);
void appendRune(std::string& out, char32_t cp);
size_t runeCount(std::string_view s);
bool validUTF8(std::string_view s);
// Each invalid byte replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);
std::u32string toRunes(std::string_view s);
std::string fromRunes(std::u32string_view runes);

// Simple (one-to-one) case mappings; 'ß' has no simple upper case and stays.
char32_t upperRune(char32_t c);
char32_t lowerRune(char32_t c);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
// Case-insensitive comparison under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

bool isSpace(char32_t c);   // Unicode White_Space
bool isLetter(char32_t c);  // categories L*
bool isUpper(char32_t c);   // category Lu
bool isLower(char32_t c);   // category Ll
bool isDigit(char32_t c);   // category Nd
bool isMark(char32_t c);    // categories M*
bool isPunct(char32_t c);   // categories P*

// Surrounding Unicode white space removed.
std::string_view trimSpace(std::string_view s);
// Runs of non-white-space characters.
std::vector<std::string_view> fields(std::string_view s);

// Message conventions: %q, %02s (any width) and %v of an error.
std::string quote(std::string_view s);
std::string padLeft(std::string_view s, size_t width, char fill = '0');
// Text safe inside HTML, also within a quoted attribute: & < > " written as entities.
std::string escapeHtml(std::string_view s);
// The same, and the apostrophe as &apos;: text for any XML element or attribute.
std::string escapeXml(std::string_view s);
std::string errorText(const Error& err);

}  // namespace orvelo::base
