// Key repair on recognised lines. RFC and CURP keys end in a check character computed from
// the rest, so a misread key can be told from a right one, and among the readings that
// differ by the usual OCR confusions (O/0, I/1, S/5, B/8...) usually exactly one passes.
#include <chrono>
#include <ctime>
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
std::u32string confusions(char32_t c) {
  switch (c) {
    case U'b':
      return U"6B8";
    case U'l':
      return U"1IL";
    case U'i':
      return U"1I";
    case U'o':
      return U"0O";
    case U's':
      return U"5S";
    case U'z':
      return U"2Z";
    case U'g':
      return U"96G";
    case U'q':
      return U"9Q";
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

int currentYear() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

// The character classes of a key of `raw`'s length; empty for other lengths.
std::vector<Slot> layout(const std::u32string& raw) {
  std::vector<Slot> s;
  auto add = [&](Slot slot, int n) { s.insert(s.end(), n, slot); };
  size_t length = raw.size();
  if (length == 18) {
    // The seventeenth character is a digit for people born before 2000 and a letter after;
    // a year that would lie in the future tells which one it must be.
    Slot differentiator = Slot::Any;
    if (isAsciiDigit(raw[4]) && isAsciiDigit(raw[5])) {
      int yy = (raw[4] - U'0') * 10 + (raw[5] - U'0');
      differentiator = 2000 + yy > currentYear() ? Slot::Digit : Slot::Letter;
    }
    add(Slot::Letter, 4), add(Slot::Digit, 6), add(Slot::Letter, 6), add(differentiator, 1);
    add(Slot::Digit, 1);
  } else if (length == 12 || length == 13) {
    add(Slot::Letter, static_cast<int>(length) - 9), add(Slot::Digit, 6);
    add(Slot::Homoclave, 2), add(Slot::RfcCheck, 1);
  }
  return s;
}

bool validDate(std::u32string_view d) {
  auto two = [&](size_t i) { return (d[i] - U'0') * 10 + (d[i + 1] - U'0'); };
  int yy = two(0), mm = two(2), dd = two(4);
  if (mm < 1 || mm > 12 || dd < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 29 February needs a leap year in one of the two centuries a key may mean.
  if (mm == 2 && dd == 29) return yy % 4 == 0;
  return dd <= kDays[mm - 1];
}

// The check character is right and the date part is a real date.
bool checks(const std::u32string& key) {
  size_t letters = key.size() == 12 ? 3 : 4;
  if (!validDate(std::u32string_view(key).substr(letters, 6))) return false;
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

struct Reading {
  std::u32string key;  // empty: no reading passes
  int doubt = 0;       // 0: read as it stands; 1: a suspect character changed; 2: any one
};

// Picks among candidate readings of one doubt level: the single one, or none when two
// different ones pass.
class Choice {
 public:
  void offer(const std::u32string& key) {
    if (found_.empty())
      found_ = key;
    else if (found_ != key)
      clash_ = true;
  }
  bool decided() const { return !found_.empty() && !clash_; }
  bool any() const { return !found_.empty(); }
  const std::u32string& key() const { return found_; }

 private:
  std::u32string found_;
  bool clash_ = false;
};

// The key read from `raw` (no blanks, case as recognised) when it has a key's length, its
// date part is mostly digits and one reading of it passes the check. Characters that do
// not fit their place (a letter among the date digits, a lower-case letter) are the
// suspects; the others are changed only when no change of a suspect passes.
Reading readingOf(const std::u32string& raw) {
  std::vector<Slot> slots = layout(raw);
  if (slots.empty()) return {};
  size_t letters = raw.size() == 12 ? 3 : 4;
  int dateDigits = 0;
  for (size_t i = letters; i < letters + 6; ++i) dateDigits += isAsciiDigit(raw[i]);
  if (dateDigits < 4) return {};
  std::u32string key = raw;
  std::vector<bool> suspect(raw.size(), false);
  for (size_t i = 0; i < key.size(); ++i) {
    if (fits(slots[i], key[i])) continue;
    suspect[i] = true;
    for (char32_t alt : confusions(raw[i])) {
      if (fits(slots[i], alt)) {
        key[i] = alt;
        break;
      }
    }
    if (!fits(slots[i], key[i])) return {};
  }
  if (checks(key)) return {key, 0};
  for (int doubt = 1; doubt <= 2; ++doubt) {
    Choice choice;
    for (size_t i = 0; i < key.size(); ++i) {
      if (doubt == 1 && !suspect[i]) continue;
      for (char32_t alt : confusions(raw[i])) {
        if (alt == key[i] || !fits(slots[i], alt)) continue;
        std::u32string trial = key;
        trial[i] = alt;
        if (checks(trial)) choice.offer(trial);
      }
    }
    if (choice.any()) return choice.decided() ? Reading{choice.key(), doubt} : Reading{};
  }
  return {};
}

// As readingOf, and also for a key with one stray character (a speck or a ruling read as a
// letter) when exactly one deletion gives a reading of the least doubt that passes.
std::u32string repairedKey(const std::u32string& raw) {
  if (raw.size() != 14 && raw.size() != 19) return readingOf(raw).key;
  std::vector<Choice> byDoubt(3);
  for (size_t i = 0; i < raw.size(); ++i) {
    std::u32string shorter = raw;
    shorter.erase(i, 1);
    Reading r = readingOf(shorter);
    if (!r.key.empty()) byDoubt[r.doubt].offer(r.key);
  }
  for (const Choice& c : byDoubt) {
    if (c.any()) return c.decided() ? c.key() : std::u32string();
  }
  return {};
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
        joined += part.core;
      }
      if (joined.empty() || joined.size() > 19) break;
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
