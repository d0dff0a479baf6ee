#include "base/safe_name.hpp"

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

  size_t end = 0;
  for (size_t count = 0; end < joined.size() && count < maxChars; ++count) {
    end += decodeRune(joined, end).len;
  }
  std::string_view cut = trimSpace(std::string_view(joined).substr(0, end));
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);

  if (cut.empty()) return "sin nombre";
  return std::string(cut);
}

}  // namespace orvelo::base
