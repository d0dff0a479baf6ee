#include "base/safe_name.hpp"

#include <algorithm>
#include <array>

#include "base/file_platform.hpp"
#include "base/text.hpp"

namespace orvelo::base {

// Every character listed is ASCII, so a byte test is exact also for invalid UTF-8.
bool forbiddenInName(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20;
  }
}

namespace {

// Windows opens a device instead of a file for these names, whatever extension follows
// and whatever trailing spaces come before it; the digits include the superscripts ¹ ² ³,
// which Windows reads as digits here.
bool reservedDevice(std::string_view name) {
  std::string_view head = name.substr(0, name.find('.'));
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  const std::string upper = toUpper(head);
  static const std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view p : plain) {
    if (upper == p) return true;
  }
  if (upper.size() < 4 || (upper.substr(0, 3) != "COM" && upper.substr(0, 3) != "LPT")) {
    return false;
  }
  std::string_view digit = std::string_view(upper).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "¹" ||
         digit == "²" || digit == "³";
}

}  // namespace

std::string safe(std::string_view text, size_t maxChars) {
  std::string replaced(text);
  for (char& c : replaced) {
    if (forbiddenInName(c)) c = ' ';
  }

  std::string joined;
  joined.reserve(replaced.size());
  for (std::string_view piece : fields(replaced)) {
    if (!joined.empty()) joined += ' ';
    joined.append(piece);
  }

  // Cut at whole characters, within both the character limit and what the file system
  // takes in one name.
  size_t end = 0, units = 0;
  for (size_t count = 0; end < joined.size() && count < maxChars; ++count) {
    Rune r = decodeRune(joined, end);
    units += nameUnits(r.cp, r.len);
    if (units > kMaxNameUnits) break;
    end += r.len;
  }
  std::string_view cut = trimSpace(std::string_view(joined).substr(0, end));
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);

  if (cut.empty()) return "sin nombre";
  std::string out(cut);
  if (reservedDevice(out)) out.insert(std::min(out.find_first_of(". "), out.size()), "_");
  return out;
}

}  // namespace orvelo::base
