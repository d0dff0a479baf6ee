#include "portal/html_entities.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"

namespace orvelo::portal {

namespace {

// Longest legacy name that may appear without ";" ("AElig", "curren"…).
constexpr size_t kLongestWithoutSemicolon = 6;

// Code points 0x80-0x9F as Windows-1252 reads them.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const Entity* lookup(std::string_view name) {
  const Entity* end = kEntities + kEntityCount;
  const Entity* it = std::lower_bound(
      kEntities, end, name, [](const Entity& e, std::string_view n) { return e.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the reference at the start of `s` (which begins with "&") into `out`; returns the
// bytes consumed, or 0 when nothing there is a reference.
size_t unescapeOne(std::string_view s, std::string& out) {
  if (s.size() <= 1) return 0;
  size_t i = 1;
  if (s[i] == '#') {
    if (s.size() <= 3) return 0;
    ++i;
    bool hex = false;
    if (s[i] == 'x' || s[i] == 'X') {
      hex = true;
      ++i;
    }
    char32_t x = 0;
    while (i < s.size()) {
      int d = hex ? hexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
      if (d < 0) break;
      // Saturate: anything past U+10FFFF is replaced anyway.
      x = std::min<char32_t>(x * (hex ? 16 : 10) + d, 0x110000);
      ++i;
    }
    if (i < s.size() && s[i] == ';') ++i;
    // Nothing after "&#" (or "&#x") stays as written; "&#x;" reads as a reference to 0.
    if (i <= 3) return 0;
    if (x >= 0x80 && x <= 0x9F) {
      x = kWindows1252[x - 0x80];
    } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
      x = base::kReplacement;
    }
    base::appendRune(out, x);
    return i;
  }
  while (i < s.size() && isAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  std::string_view name = s.substr(1, i - 1);
  if (name.empty()) return 0;
  if (const Entity* e = lookup(name)) {
    base::appendRune(out, e->first);
    if (e->second) base::appendRune(out, e->second);
    return i;
  }
  size_t maxLen = std::min(name.size() - 1, kLongestWithoutSemicolon);
  for (size_t j = maxLen; j > 1; --j) {
    if (const Entity* e = lookup(name.substr(0, j)); e && !e->second) {
      base::appendRune(out, e->first);
      return j + 1;
    }
  }
  out.append(s.substr(0, i));
  return i;
}

}  // namespace

std::string htmlUnescape(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t amp = s.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, amp - pos));
    size_t used = unescapeOne(s.substr(amp), out);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    pos = amp + used;
  }
  return out;
}

}  // namespace orvelo::portal
