// Key repair on recognised lines. RFC and CURP keys end in a check character computed from
// the rest, so a misread key can be told from a right one, and among the readings that
// differ by the usual OCR confusions (O/0, I/1, S/5, B/8...) usually exactly one passes.
#include <array>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "ocr/worker_page.hpp"

namespace orvelo::ocr {
namespace {

enum class Slot { Letter, Digit, Any, Homoclave, RfcCheck };

constexpr std::u32string_view kRfcValues = U"0123456789ABCDEFGHIJKLMN&OPQRSTUVWXYZ Ñ";
constexpr std::u32string_view kCurpValues = U"0123456789ABCDEFGHIJKLMNÑOPQRSTUVWXYZ";
constexpr std::u32string_view kHomoclave = U"123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

// What a recognised character may really have been, most likely first.
std::u32string_view confusions(char32_t c) {
  switch (c) {
    case U'0':
      return U"ODQ";
    case U'O':
      return U"0DQ";
    case U'D':
      return U"0O";
    case U'Q':
      return U"0O";
    case U'1':
      return U"ILJT";
    case U'I':
      return U"1LJT";
    case U'L':
      return U"1I";
    case U'J':
      return U"1I";
    case U'T':
      return U"71I";
    case U'7':
      return U"T";
    case U'5':
      return U"S";
    case U'S':
      return U"5";
    case U'8':
      return U"B";
    case U'B':
      return U"8";
    case U'6':
      return U"GB";
    case U'G':
      return U"6C";
    case U'C':
      return U"G";
    case U'2':
      return U"Z";
    case U'Z':
      return U"2";
    case U'4':
      return U"A";
    case U'A':
      return U"4";
    case U'U':
      return U"V";
    case U'V':
      return U"U";
    case U'M':
      return U"NH";
    case U'N':
      return U"MH";
    case U'H':
      return U"NM";
    case U'E':
      return U"F";
    case U'F':
      return U"E";
    default:
      return U"";
  }
}

bool isKeyLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || c == U'Ñ' || c == U'&'; }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool fits(Slot s, char32_t c) {
  switch (s) {
    case Slot::Letter:
      return isKeyLetter(c);
    case Slot::Digit:
      return isAsciiDigit(c);
    case Slot::Any:
      return isAsciiDigit(c) || (c >= U'A' && c <= U'Z');
    case Slot::Homoclave:
      return kHomoclave.find(c) != std::u32string_view::npos;
    case Slot::RfcCheck:
      return isAsciiDigit(c) || c == U'A';
  }
  return false;
}

std::vector<Slot> layout(size_t length) {
  std::vector<Slot> s;
  auto add = [&](Slot slot, int n) { s.insert(s.end(), n, slot); };
  if (length == 18) {
    add(Slot::Letter, 4), add(Slot::Digit, 6), add(Slot::Letter, 6), add(Slot::Any, 1);
    add(Slot::Digit, 1);
  } else if (length == 12 || length == 13) {
    add(Slot::Letter, static_cast<int>(length) - 9), add(Slot::Digit, 6);
    add(Slot::Homoclave, 2), add(Slot::RfcCheck, 1);
  }
  return s;
}

bool checks(const std::u32string& key) {
  if (key.size() == 18) {
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) {
      size_t v = kCurpValues.find(key[i]);
      if (v == std::u32string_view::npos) return false;
      sum += static_cast<int>(v) * static_cast<int>(18 - i);
    }
    return key[17] == static_cast<char32_t>(U'0' + (10 - sum % 10) % 10);
  }
  std::u32string body = key.substr(0, key.size() - 1);
  if (body.size() == 11) body.insert(body.begin(), U' ');
  int sum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    size_t v = kRfcValues.find(body[i]);
    if (v == std::u32string_view::npos) return false;
    sum += static_cast<int>(v) * static_cast<int>(13 - i);
  }
  int d = sum % 11 == 0 ? 0 : 11 - sum % 11;
  return key.back() == (d == 10 ? U'A' : static_cast<char32_t>(U'0' + d));
}

// The key read from `raw` (upper case, no blanks) when it has a key's length, its date
// part is mostly digits and a reading of it passes the check; empty otherwise.
std::u32string repairedKey(const std::u32string& raw) {
  std::vector<Slot> slots = layout(raw.size());
  if (slots.empty()) return {};
  size_t letters = raw.size() == 12 ? 3 : 4;
  int dateDigits = 0;
  for (size_t i = letters; i < letters + 6; ++i) dateDigits += isAsciiDigit(raw[i]);
  if (dateDigits < 4) return {};
  std::u32string key = raw;
  for (size_t i = 0; i < key.size(); ++i) {
    if (fits(slots[i], key[i])) continue;
    for (char32_t alt : confusions(key[i])) {
      if (fits(slots[i], alt)) {
        key[i] = alt;
        break;
      }
    }
    if (!fits(slots[i], key[i])) return {};
  }
  if (checks(key)) return key;
  std::u32string found;
  for (size_t i = 0; i < key.size(); ++i) {
    for (char32_t alt : confusions(raw[i])) {
      if (alt == key[i] || !fits(slots[i], alt)) continue;
      std::u32string trial = key;
      trial[i] = alt;
      if (!checks(trial)) continue;
      if (!found.empty() && found != trial) return {};  // two readings pass: no way to choose
      found = trial;
    }
  }
  return found;
}

bool isEdgePunct(char32_t c) {
  return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'(' || c == U')';
}

struct Word {
  std::u32string lead, core, trail;
};

Word splitWord(const std::u32string& w) {
  size_t b = 0, e = w.size();
  while (b < e && isEdgePunct(w[b])) ++b;
  while (e > b && isEdgePunct(w[e - 1])) --e;
  return {w.substr(0, b), w.substr(b, e - b), w.substr(e)};
}

}  // namespace

std::string repairKeys(std::string_view line) {
  std::vector<std::u32string> words;
  for (std::string_view f : base::fields(line)) words.push_back(base::toRunes(f));
  std::vector<std::u32string> out;
  for (size_t i = 0; i < words.size();) {
    // A key split by a wide gap comes as two or three words; join them only when the
    // joined text passes the check and the first word alone is no key.
    size_t used = 0;
    std::u32string key;
    Word first = splitWord(words[i]);
    for (size_t n = 1; n <= 3 && i + n <= words.size() && key.empty(); ++n) {
      std::u32string joined;
      for (size_t k = 0; k < n; ++k) {
        Word part = splitWord(words[i + k]);
        if ((k > 0 && !part.lead.empty()) || (k + 1 < n && !part.trail.empty())) {
          joined.clear();
          break;
        }
        for (char32_t c : part.core) joined += base::upperRune(c);
      }
      if (joined.empty() || joined.size() > 18) break;
      key = repairedKey(joined);
      if (!key.empty()) used = n;
    }
    if (key.empty()) {
      out.push_back(words[i]);
      ++i;
      continue;
    }
    Word last = splitWord(words[i + used - 1]);
    out.push_back(first.lead + key + last.trail);
    i += used;
  }
  std::string result;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += ' ';
    result += base::fromRunes(out[i]);
  }
  return result;
}

}  // namespace orvelo::ocr
