// Cleaning of portal texts into Windows file and folder names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelo::base {

// `text` made usable as one Windows file or folder name of at most `maxChars` characters
// (code points): the characters Windows refuses in names and the control characters
// become spaces, white space runs collapse to one space, the result is cut to `maxChars`
// and loses trailing dots and spaces (Windows drops them silently, so two names would
// clash on disk). Letter case, accents and every other character stay. Never empty:
// a text with nothing usable left gives "sin nombre".
std::string safe(std::string_view text, size_t maxChars);

// The characters safe() replaces: those Windows refuses in names (\ / : * ? " < > |) and
// the control characters U+0000 to U+001F.
bool forbiddenInName(char c);

}  // namespace orvelo::base
