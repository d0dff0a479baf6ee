// A number as the spreadsheet shows it under its cell's number format, worked on the
// decimal digits the file stores, so that no digit changes on the way through a double.
#include <algorithm>
#include <vector>

#include "screening/book_read.hpp"

namespace orvelo::screening {

namespace {

// The stored number as digits and a decimal point: value = 0.digits × 10^point.
struct Decimal {
  // 1234.5 is held as digits 12345 with point 4, and 0.05 as digit 5 with point -1. The sign
  // stands apart, so rounding works on the magnitude.
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  int64_t point = 0;
};

// Takes an optional sign, digits with at most one point, and an optional exponent. Anything else,
// blanks included, gives false, and shownNumber then returns the stored text as it is.
bool parseDecimal(std::string_view s, Decimal& d) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  bool any = false, dot = false;
  int64_t point = 0;
  std::string digits;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (digits.empty() && c == '0') {
        // Zeros between the point and the first other digit are not stored but counted in the
        // point: 0.05 reaches its 5 with point at -1.
        if (dot) --point;
        continue;
      }
      digits += c;
      if (!dot) ++point;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negExp = s[i++] == '-';
    int64_t exp = 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // The cap keeps a long exponent from overflowing, and is still large enough for the range
      // check below to refuse it.
      exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 100000);
    }
    point += negExp ? -exp : exp;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Zero gets one form, without sign or exponent. section knows it by its empty digits, and since
  // this runs before the range check, 0E9999 is still accepted as zero.
  if (digits.empty()) point = 0, d.negative = false;
  // Beyond what any sheet stores: not a number worth writing out digit by digit.
  if (point > 400 || point < -400) return false;
  d.digits = std::move(digits);
  d.point = point;
  return true;
}

// Integer and fraction digits, the fraction rounded half up to `decimals` places.
void split(const Decimal& d, size_t decimals, std::string& whole, std::string& frac) {
  std::string all = d.digits;
  int64_t point = d.point;
  // For 1234.565 at two decimals, point 4 gives keep 6: the digits 123456 stay and the seventh, a
  // 5, rounds them up to 1234.57.
  const int64_t keep = point + static_cast<int64_t>(decimals);  // digits kept from the left
  // The first digit lies beyond even the place that decides the rounding, so the result is zero.
  // With keep at exactly 0 that digit still decides: 0.5 at no decimals becomes 1.
  if (keep < 0) {
    all.clear();
  } else if (static_cast<size_t>(keep) < all.size()) {
    const bool up = all[static_cast<size_t>(keep)] >= '5';
    all.resize(static_cast<size_t>(keep));
    if (up) {
      size_t i = all.size();
      while (i > 0 && all[i - 1] == '9') all[--i] = '0';
      // The carry ran through every kept digit, so the number grows by one place: 9.99 at one
      // decimal goes from 99 to 100 with point 2, which reads 10.0.
      if (i == 0) {
        all.insert(all.begin(), '1');
        ++point;
      } else {
        ++all[i - 1];
      }
    }
  }
  if (point > 0) {
    whole = all.substr(0, std::min<size_t>(all.size(), static_cast<size_t>(point)));
    // Trailing zeros were stripped in parsing and come back here: digits 12 with point 4 make
    // 1200.
    whole.append(static_cast<size_t>(point) - whole.size(), '0');
    frac = all.size() > whole.size() ? all.substr(whole.size()) : "";
  } else {
    whole.clear();
    // A negative point stands for zeros after the decimal point. The integer part stays empty for
    // values below one, and callers decide whether to show a 0 there.
    frac = std::string(static_cast<size_t>(-point), '0') + all;
  }
  while (!whole.empty() && whole.front() == '0') whole.erase(whole.begin());
  if (frac.size() > decimals) frac.resize(decimals);
  frac.append(decimals - frac.size(), '0');
}

// The number in full, never in exponent form: what "General" shows for a key.
std::string plain(const Decimal& d) {
  std::string whole, frac;
  // Exactly as many decimals as the stored digits need, so split has nothing to round: 0.05 has
  // one digit and point -1, hence two. A stored 1.234E+5 comes out as 123400.
  const size_t decimals = d.digits.size() > static_cast<size_t>(std::max<int64_t>(d.point, 0))
                              ? static_cast<size_t>(static_cast<int64_t>(d.digits.size()) - d.point)
                              : 0;
  split(d, decimals, whole, frac);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = d.negative ? "-" : "";
  out += whole.empty() ? "0" : whole;
  if (!frac.empty()) out += "." + frac;
  return out;
}

// One section of a number format, taken apart.
struct Pattern {
  std::vector<std::string> intTokens;  // "0", "#", "?" or a literal, left to right
  std::string prefix, suffix;          // literal text before and after the number
  // The minimum is the place of the last 0 after the point, the maximum the count of all
  // placeholders there: "0.0#" gives 1 and 2.
  size_t minDecimals = 0, maxDecimals = 0;
  bool grouping = false, percent = false, scientific = false;
};

Pattern parsePattern(std::string_view code) {
  Pattern p;
  bool inFrac = false, seenDigit = false;
  // Where a literal goes depends on what came before it: ahead of any placeholder it is prefix,
  // after the point suffix, and among integer placeholders it keeps its place, as the dash in
  // "000-0000" must.
  auto literal = [&](std::string text) {
    if (!seenDigit) {
      p.prefix += text;
    } else if (inFrac) {
      p.suffix += text;
    } else {
      p.intTokens.push_back(std::move(text));
    }
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      // Without a closing quote the length computed from npos exceeds what is left, so substr
      // takes the rest of the section as text.
      literal(std::string(code.substr(i + 1, end - i - 1)));
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' && i + 1 < code.size()) {
      literal(std::string(1, code[++i]));
    } else if (c == '[') {
      const size_t end = code.find(']', i);
      if (end == std::string_view::npos) break;
      i = end;  // a colour, a condition or a locale
    } else if (c == '_' || c == '*') {
      ++i;  // room for a character, or a fill
    } else if (c == '0' || c == '#' || c == '?') {
      if (inFrac) {
        ++p.maxDecimals;
        if (c == '0') p.minDecimals = p.maxDecimals;
      } else {
        p.intTokens.emplace_back(1, c);
      }
      seenDigit = true;
    } else if (c == '.' && !inFrac) {
      inFrac = true;
      seenDigit = true;
    } else if (c == ',' && seenDigit && !inFrac) {
      p.grouping = true;
    } else if (c == '%') {
      // The flag makes shownNumber move the decimal point; the sign itself is handled as ordinary
      // literal text.
      p.percent = true;
      literal("%");
    } else if ((c == 'E' || c == 'e') && seenDigit) {
      // Reading can stop here, because shownNumber writes such numbers out in full and uses
      // nothing else of the pattern.
      p.scientific = true;
      break;
    } else {
      literal(std::string(1, c));
    }
  }
  while (!p.intTokens.empty() && p.intTokens.back().size() != 1) {
    p.suffix.insert(0, p.intTokens.back());
    p.intTokens.pop_back();
  }
  return p;
}

bool placeholder(const std::string& t) { return t == "0" || t == "#" || t == "?"; }

// The integer digits laid into the pattern's placeholders from the right, as spreadsheets
// do ("000-0000" shows 5551234 as 555-1234): the leftmost placeholder takes what is left.
std::string layInteger(const std::string& whole, const Pattern& p) {
  if (p.grouping) {
    // Only the 0 placeholders force digits, so an empty integer part shows as 0 under "#,##0" and
    // as nothing under "#,###".
    size_t min = 0;
    for (const auto& t : p.intTokens) min += t == "0";
    std::string digits = whole.size() < min ? std::string(min - whole.size(), '0') + whole : whole;
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in wherever the digits still to come are a multiple of three: 1234567 becomes
      // 1,234,567.
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  }
  size_t first = p.intTokens.size();
  for (size_t i = 0; i < p.intTokens.size(); ++i) {
    if (placeholder(p.intTokens[i])) {
      first = i;
      break;
    }
  }
  std::string out;
  size_t left = whole.size();
  for (size_t i = p.intTokens.size(); i-- > 0;) {
    const std::string& t = p.intTokens[i];
    if (!placeholder(t)) {
      out.insert(0, t);
      continue;
    }
    // The leftmost placeholder must take all remaining digits, or a number longer than its pattern
    // would lose its front: 1234 under "0" stays 1234.
    if (i == first && left > 0) {
      out.insert(0, whole.substr(0, left));
      left = 0;
    } else if (left > 0) {
      out.insert(out.begin(), whole[--left]);
    } else if (t == "0") {
      out.insert(out.begin(), '0');
    } else if (t == "?") {
      out.insert(out.begin(), ' ');
    }
  }
  return out;
}

// The section that applies: formats may hold positive;negative;zero;text.
std::string_view section(std::string_view code, const Decimal& d, bool& ownSign) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    // A semicolon between quotes is text and does not end a section.
    if (code[i] == '"') quoted = !quoted;
    if (code[i] == '\\') ++i;
    if (code[i] == ';' && !quoted) {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(code.substr(start));
  ownSign = false;
  if (d.negative && parts.size() >= 2) {
    // A negative section carries its own sign, so shownNumber must not add a minus: -5 under
    // "0.00;(0.00)" shows as (5.00).
    ownSign = true;
    return parts[1];
  }
  // This looks at the stored value before rounding: 0.001 still takes the first section, even if
  // that shows it as 0.00.
  if (d.digits.empty() && parts.size() >= 3) return parts[2];
  return parts[0];
}

}  // namespace

bool isDateFormat(std::string_view code) {
  // This must come first, since the «a» in "General" would otherwise count as a year.
  if (code.find("General") != std::string_view::npos) return false;
  bool date = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // Bracketed parts are skipped because their letters are no date fields: the «d» of [Red]
      // would make an amount look like a date.
      const size_t end = code.find(']', i);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '0' || c == '#' || c == '?') {
      // One digit placeholder in any section settles it as a number format.
      return false;
    } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y' || c == 'a' || c == 'A') {
      // «aaaa» is the year in Spanish-language formats.
      date = true;
    }
  }
  return date;
}

std::string_view builtinFormat(int id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 14:
      return "dd/mm/yyyy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 22:
      return "d/m/yyyy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 48:
      return "##0.0E+0";
    default:
      // Both ranges are dates whose layout depends on the locale; the code given here makes
      // isDateFormat recognise them. Other ids fall back to "General".
      return (id >= 27 && id <= 36) || (id >= 50 && id <= 58) ? "yyyy-mm-dd" : "General";
  }
}

// The section is picked by sign and zero, then parsed, and the digits are rounded and laid into
// it. Date codes should be told apart with isDateFormat beforehand: having no digit placeholders,
// "dd/mm/yyyy" would come back as its own letters.
std::string shownNumber(std::string_view value, std::string_view code) {
  Decimal d;
  if (!parseDecimal(value, d)) return std::string(value);
  bool ownSign = false;
  const std::string_view sec = section(code, d, ownSign);
  // An empty section, as the second one in "0;;", shows the number in full too, with its minus.
  if (sec.empty() || sec == "General" || sec == "@" ||
      sec.find("General") != std::string_view::npos) {
    return plain(d);
  }
  Pattern p = parsePattern(sec);
  if (p.scientific) return plain(d);
  if (p.intTokens.empty() && p.maxDecimals == 0 && !p.percent) {
    // A section of text alone shows that text instead of the number.
    return p.prefix.empty() && p.suffix.empty() ? plain(d) : p.prefix + p.suffix;
  }
  // Moving the point multiplies by 100 without touching a digit, and must precede the rounding:
  // 0.285 under "0%" becomes 28.5 and shows as 29%.
  if (p.percent) d.point += 2;
  std::string whole, frac;
  split(d, p.maxDecimals, whole, frac);
  while (frac.size() > p.minDecimals && frac.back() == '0') frac.pop_back();
  std::string out =
      d.negative && !ownSign && !(whole.empty() && frac.find_first_not_of('0') == std::string::npos)
          ? "-"
          : "";
  out += p.prefix + layInteger(whole, p);
  // When optional decimals are all trimmed, the point goes too: 3 under "0.##" is 3.
  if (!frac.empty()) out += "." + frac;
  return out + p.suffix;
}

}  // namespace orvelo::screening
