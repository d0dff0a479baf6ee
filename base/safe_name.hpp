// Cleaning of any text into a Windows file or folder name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelo::base {

// The longest name safe() gives, in the file system's own units (bytes on POSIX, UTF-16
// code units on Windows). Both allow 255 in one name; the rest is room for what the
// program adds to a cleaned name: " (2)" for namesakes, an extension, ".part" and the
// mark of a temporary file.
inline constexpr size_t kMaxNameUnits = 200;

// `text` made usable as one Windows file or folder name of at most `maxChars` characters
// (code points) and at most kMaxNameUnits units: the characters Windows refuses in names
// and the control characters become spaces, white space runs collapse to one space, the
// result is cut at a whole character and loses trailing dots and spaces (Windows drops
// them silently, so two names would clash on disk). A name Windows keeps for a device
// (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, with any extension) gets "_" after that
// word, so that it names a file. Letter case, accents and every other character stay.
// Never empty: a text with nothing usable left gives "sin nombre".
std::string safe(std::string_view text, size_t maxChars);

// The characters safe() replaces: those Windows refuses in names (\ / : * ? " < > |) and
// the control characters U+0000 to U+001F.
bool forbiddenInName(char c);

}  // namespace orvelo::base
