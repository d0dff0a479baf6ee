/*
 * Walks UTF-8 texts one character at a time and builds counting, validation, case mapping,
 * trimming, splitting and quoting on that walk. decodeRune is the reading step and appendRune the
 * writing one; the loops advance by the length decodeRune reports, which is at least 1, so they
 * end on any input. An invalid byte is recognised by U+FFFD together with length 1. trimSpace and
 * fields return views into their argument, which must outlive them.
 */
#include "base/text.hpp"

#include <utf8proc.h>

namespace orvelo::base {

Rune decodeRune(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // Only one byte is skipped on an error, so reading resumes at the very next one: E2 82 41 gives
  // two U+FFFD and then 'A'.
  if (n <= 0) return {kReplacement, 1};
  return {static_cast<char32_t>(cp), static_cast<size_t>(n)};
}

void appendRune(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form; replacing them first keeps the
  // output decodable and within the four bytes of buf.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decodeRune(s, i).len) ++n;
  return n;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    // Both tests are needed: a real U+FFFD in the text is valid and takes three bytes (EF BF BD).
    if (r.cp == kReplacement && r.len == 1) return false;
    i += r.len;
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  // Only a starting size: each invalid byte grows to three.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (r.len == 1 && r.cp == kReplacement) {
      appendRune(out, kReplacement);
    } else {
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

std::u32string toRunes(std::string_view s) {
  std::u32string out;
  // Enough for any input, as each character takes at least one byte.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    out.push_back(r.cp);
    i += r.len;
  }
  return out;
}

std::string fromRunes(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (char32_t c : runes) appendRune(out, c);
  return out;
}

char32_t upperRune(char32_t c) {
  if (c == 0xDF) return c;  // utf8proc maps ß to ẞ, which is not a simple mapping
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

char32_t lowerRune(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

namespace {
// Decodes, maps and encodes again, so the byte length may change, and an invalid byte comes out as
// a three-byte U+FFFD instead of being kept.
template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    appendRune(out, f(r.cp));
    i += r.len;
  }
  return out;
}

utf8proc_category_t category(char32_t c) {
  // Out-of-range values count as unassigned, which makes every category test below false for them.
  if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}
}  // namespace

std::string toUpper(std::string_view s) { return mapRunes(s, upperRune); }
std::string toLower(std::string_view s) { return mapRunes(s, lowerRune); }

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune ra = decodeRune(a, i), rb = decodeRune(b, j);
    // Going up and then down brings together letters that share a capital: 'ς' and 'σ' both become
    // 'Σ' and then 'σ'. Invalid bytes all read as U+FFFD, so they match one another.
    if (ra.cp != rb.cp && lowerRune(upperRune(ra.cp)) != lowerRune(upperRune(rb.cp))) {
      return false;
    }
    i += ra.len;
    j += rb.len;
  }
  // Equal only if both texts ended together; a mere prefix fails here.
  return i == a.size() && j == b.size();
}

bool isSpace(char32_t c) {
  // Tab to carriage return and U+0085 are control characters by category, so the separator
  // categories below would miss them.
  if ((c >= 9 && c <= 13) || c == 0x85) return true;
  auto cat = category(c);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

bool isLetter(char32_t c) {
  auto cat = category(c);
  // The range tests here and below rely on utf8proc numbering the subcategories of a group
  // consecutively.
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}
bool isUpper(char32_t c) { return category(c) == UTF8PROC_CATEGORY_LU; }
bool isLower(char32_t c) { return category(c) == UTF8PROC_CATEGORY_LL; }
bool isDigit(char32_t c) { return category(c) == UTF8PROC_CATEGORY_ND; }
bool isMark(char32_t c) {
  auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_MN && cat <= UTF8PROC_CATEGORY_ME;
}
bool isPunct(char32_t c) {
  auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_PC && cat <= UTF8PROC_CATEGORY_PO;
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    Rune r = decodeRune(s, b);
    if (!isSpace(r.cp)) break;
    b += r.len;
  }
  size_t e = b;
  // Scans forward, as characters are decoded from their first byte, and moves e past each
  // non-space one. For " a b " b is 1 and e goes to 2, then 4, giving "a b"; a text of spaces
  // alone leaves e equal to b and gives an empty view.
  for (size_t i = b; i < s.size();) {
    Rune r = decodeRune(s, i);
    i += r.len;
    if (!isSpace(r.cp)) e = i;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means that no field is open, so runs of spaces and spaces at either end yield no empty
  // fields.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (isSpace(r.cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

namespace {
bool printable(char32_t c) {
  if (c == ' ') return true;
  auto cat = category(c);
  return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO);
}

void appendHex(std::string& out, unsigned long v, int digits) {
  static const char hex[] = "0123456789abcdef";
  // Highest digit first: 0x1b with 2 digits gives "1b".
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
}
}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    // The raw byte is taken before i moves, because r.cp no longer tells which invalid byte it
    // was; FF is written as \xff.
    unsigned char b = static_cast<unsigned char>(s[i]);
    bool invalid = r.len == 1 && r.cp == kReplacement;
    i += r.len;
    if (invalid) {
      out += "\\x";
      appendHex(out, b, 2);
      continue;
    }
    switch (r.cp) {
      case '"':
        out += "\\\"";
        // Inside the switch, continue goes on with the loop over the text, skipping the general
        // rules after it.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (r.cp < 0x20 || r.cp == 0x7F) {
      out += "\\x";
      appendHex(out, r.cp, 2);
    } else if (printable(r.cp)) {
      appendRune(out, r.cp);
    } else if (r.cp < 0x10000) {
      out += "\\u";
      appendHex(out, r.cp, 4);
    } else {
      out += "\\U";
      appendHex(out, r.cp, 8);
    }
  }
  out += '"';
  return out;
}

namespace {

// The markup escapes both page and task definitions need; XML's apostrophe only when asked,
// since the page's attributes are always double-quoted.
std::string escapeMarkup(std::string_view s, bool apostrophe) {
  std::string out;
  // Going byte by byte is enough: the bytes of a multi-byte character are all 0x80 or above and
  // cannot match these cases.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        if (apostrophe) {
          out += "&apos;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string escapeHtml(std::string_view s) { return escapeMarkup(s, false); }

std::string escapeXml(std::string_view s) { return escapeMarkup(s, true); }

std::string padLeft(std::string_view s, size_t width, char fill) {
  // The width counts characters, not bytes, and a longer text is never cut: "7" at width 2 becomes
  // "07", while "123" stays.
  size_t n = runeCount(s);
  std::string out;
  if (n < width) out.assign(width - n, fill);
  out.append(s);
  return out;
}

std::string errorText(const Error& err) { return err ? err.message() : "<nil>"; }

}  // namespace orvelo::base
