// Key repair on recognised lines. RFC and CURP keys end in a check character computed from
// the rest, so a misread key can be told from a right one, and among the readings that
// differ by the usual OCR confusions (O/0, I/1, S/5, B/8...) usually exactly one passes.
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "parser/parser.hpp"
#include "reader/lines.hpp"

namespace orvelo::reader {
namespace {

enum class Slot { Letter, Vowel, Consonant, Sex, Digit, Any, Homoclave, RfcCheck };

constexpr std::u32string_view kHomoclave = U"123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

// What a recognised character may really have been, most likely first.
struct Confusion {
  char32_t read;
  std::u32string_view meant;
};
constexpr Confusion kConfusions[] = {
    {U'0', U"ODQ68"}, {U'O', U"0DQ"}, {U'D', U"0O"}, {U'Q', U"0O"},  {U'1', U"ILJT"},
    {U'I', U"1LJT"},  {U'L', U"1I"},  {U'J', U"1I"}, {U'T', U"71I"}, {U'7', U"T"},
    {U'3', U"J8"},    {U'5', U"S6"},  {U'S', U"58"}, {U'8', U"BS"},  {U'B', U"86"},
    {U'6', U"GB"},    {U'G', U"6C"},  {U'C', U"G"},  {U'2', U"Z"},   {U'Z', U"2"},
    {U'4', U"A"},     {U'A', U"4"},   {U'U', U"V"},  {U'V', U"U"},   {U'M', U"NH"},
    {U'N', U"MH"},    {U'H', U"NM"},  {U'E', U"F"},  {U'F', U"E"},   {U'b', U"6B8"},
    {U'l', U"1IL"},   {U'i', U"1I"},  {U'o', U"0O"}, {U's', U"5S"},  {U'z', U"2Z"},
    {U'g', U"96G"},   {U'q', U"9Q"},  {U'ñ', U"Ñ"},  {U']', U"1J"},  {U'[', U"1C"},
    {U'|', U"1IJ"},   {U'!', U"1I"},  {U'¡', U"I1"}, {U')', U"J1"},  {U'(', U"C1"},
    {U'£', U"E"},     {U'€', U"E"},
};

std::u32string confusions(char32_t c) {
  for (const Confusion& k : kConfusions) {
    if (k.read == c) return std::u32string(k.meant);
  }
  // Any other lower-case letter was most likely its capital.
  return c >= U'a' && c <= U'z' ? std::u32string(1, c - U'a' + U'A') : std::u32string();
}

bool isKeyLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || c == U'Ñ' || c == U'&'; }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool fits(Slot s, char32_t c) {
  switch (s) {
    case Slot::Vowel:
      return std::u32string_view(U"AEIOUX").find(c) != std::u32string_view::npos;
    case Slot::Consonant:
      return isKeyLetter(c) && c != U'&' &&
             std::u32string_view(U"AEIOU").find(c) == std::u32string_view::npos;
    case Slot::Sex:
      return c == U'H' || c == U'M' || c == U'X';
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
    add(Slot::Letter, 1), add(Slot::Vowel, 1), add(Slot::Letter, 2), add(Slot::Digit, 6);
    add(Slot::Sex, 1), add(Slot::Letter, 2), add(Slot::Consonant, 3), add(differentiator, 1);
    add(Slot::Digit, 1);
  } else if (length == 13) {
    // A person's key: the first surname's initial and its first inner vowel (X without one).
    add(Slot::Letter, 1), add(Slot::Vowel, 1), add(Slot::Letter, 2), add(Slot::Digit, 6);
    add(Slot::Homoclave, 2), add(Slot::RfcCheck, 1);
  } else if (length == 12) {
    add(Slot::Letter, 3), add(Slot::Digit, 6);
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

// The date part is a real date, a population key's state code exists, and the check
// character is right.
bool checks(const std::u32string& key) {
  size_t letters = key.size() == 12 ? 3 : 4;
  if (!validDate(std::u32string_view(key).substr(letters, 6))) return false;
  if (key.size() == 18) {
    static constexpr std::u32string_view kStates =
        U"AS BC BS CC CL CM CS CH DF DG GT GR HG JC MC MN MS NT NL OC PL QT QR SP SL SR TC TS TL "
        U"VZ YN ZS NE";
    std::u32string state = key.substr(11, 2);
    if (kStates.find(state) == std::u32string_view::npos || state.find(U' ') != state.npos)
      return false;
  }
  return parser::keyCheckPasses(base::fromRunes(key));
}

// Whether a reading of a person's key could have been built from the name written in front
// of it on the line and agrees with the line's other key; true for every reading when the
// line writes neither.
using NameTest = std::function<bool(const std::u32string&)>;

struct Reading {
  std::u32string key;  // empty: no reading passes, or two different ones do
  // How far the reading is from what was recognised: one for each character that did not
  // fit its place, plus one when a suspect character had to be read otherwise still, or
  // two when another one had to. With an empty key: -1 when nothing passes, else the doubt
  // at which two readings passed.
  int doubt = -1;
  bool fitsName = true;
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
  // Two readings passed where this one stands: nothing here can be chosen.
  void clash() {
    found_ = U"?";
    clash_ = true;
  }
  bool decided() const { return !found_.empty() && !clash_; }
  bool any() const { return !found_.empty(); }
  const std::u32string& key() const { return found_; }
  Reading reading(int doubt, bool fitsName) const {
    return decided() ? Reading{found_, doubt, fitsName} : Reading{{}, doubt, fitsName};
  }

 private:
  std::u32string found_;
  bool clash_ = false;
};

// Readings of one doubt level, those that fit the line's name apart: a key that passes its
// check but was not built from the name beside it passes by chance (a misread letter of the
// name and another character can make up for each other), so a reading that fits is taken
// before it, even at a greater doubt.
struct Candidates {
  Choice fitting, other;
  void offer(const std::u32string& key, const NameTest& fitsName) {
    (fitsName(key) ? fitting : other).offer(key);
  }
};

// The key read from `raw` (no blanks, case as recognised) when it has a key's length, its
// date part is mostly digits and one reading of it passes the check. Characters that do
// not fit their place (a letter among the date digits, a lower-case letter) are the
// suspects; the others are changed only when no change of a suspect passes.
Reading readingOf(const std::u32string& raw, const NameTest& fitsName) {
  std::vector<Slot> slots = layout(raw);
  if (slots.empty()) return {};
  size_t letters = raw.size() == 12 ? 3 : 4;
  int dateDigits = 0;
  for (size_t i = letters; i < letters + 6; ++i) dateDigits += isAsciiDigit(raw[i]);
  if (dateDigits < 4) return {};
  std::u32string key = raw;
  std::vector<bool> suspect(raw.size(), false);
  int fixes = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (fits(slots[i], key[i])) continue;
    suspect[i] = true;
    ++fixes;
    for (char32_t alt : confusions(raw[i])) {
      if (fits(slots[i], alt)) {
        key[i] = alt;
        break;
      }
    }
    if (!fits(slots[i], key[i])) return {};
  }
  // The first readings found that pass but do not fit the name, kept in case none fits.
  std::optional<Reading> unfitting;
  if (checks(key)) {
    if (fitsName(key)) return {key, fixes};
    unfitting = Reading{key, fixes, false};
  }
  for (int doubt = 1; doubt <= 2; ++doubt) {
    Candidates found;
    for (size_t i = 0; i < key.size(); ++i) {
      if (doubt == 1 && !suspect[i]) continue;
      for (char32_t alt : confusions(raw[i])) {
        if (alt == key[i] || !fits(slots[i], alt)) continue;
        // A digit of the date read as another digit is never guessed: the birth date the
        // key carries must be the one printed.
        bool inDate = i >= letters && i < letters + 6;
        if (inDate && isAsciiDigit(raw[i]) && isAsciiDigit(alt)) continue;
        std::u32string trial = key;
        trial[i] = alt;
        if (checks(trial)) found.offer(trial, fitsName);
      }
    }
    if (found.fitting.any()) return found.fitting.reading(fixes + doubt, true);
    if (found.other.any() && !unfitting) unfitting = found.other.reading(fixes + doubt, false);
  }
  return unfitting.value_or(Reading{});
}

// As readingOf, and also for a key with one stray character (a speck or a ruling read as a
// letter) when exactly one deletion gives a reading of the least doubt that passes. The
// kind of key is never guessed: a deletion turns a 13-character reading into a company's
// 12-character key only when the line names a company in front of it (company), and then
// a person's reading of 13 is not taken. Elsewhere one misread character in a person's key
// would pass for a company's key often enough, with its birth date lost.
std::u32string repairedKey(const std::u32string& raw, bool company, const NameTest& fitsName) {
  // A company's key is never made of 14 characters less one.
  if (company && raw.size() == 14) return {};
  bool companyCut = company && raw.size() == 13;
  if (!companyCut) {
    Reading whole = readingOf(raw, fitsName);
    if ((!whole.key.empty() && whole.fitsName) || (raw.size() != 14 && raw.size() != 19))
      return whole.key;
  }
  // Readings by doubt, those that fit the name apart.
  std::map<int, Choice> fitting, other;
  // The stray character is never a digit inside the date's digits: taking one out there
  // would join two pieces into a birth date the letter does not print. Either end of the
  // seven digits may go; the other six stay as printed.
  size_t letters = raw.size() == 13 ? 3 : 4;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i > letters && i < letters + 6 && isAsciiDigit(raw[i])) continue;
    std::u32string shorter = raw;
    shorter.erase(i, 1);
    Reading r = readingOf(shorter, fitsName);
    auto& by = r.fitsName ? fitting : other;
    // A deletion that leaves two passing readings makes every reading of as much doubt or
    // more a guess.
    if (!r.key.empty())
      by[r.doubt].offer(r.key);
    else if (r.doubt >= 0)
      by[r.doubt].clash();
  }
  for (const auto* by : {&fitting, &other}) {
    if (by->empty()) continue;
    return by->begin()->second.decided() ? by->begin()->second.key() : std::u32string();
  }
  return {};
}

bool isEdgePunct(char32_t c) {
  return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'(' || c == U')';
}

struct Split {
  std::u32string lead, core, trail;
};

Split splitWord(const std::u32string& w) {
  size_t b = 0, e = w.size();
  while (b < e && isEdgePunct(w[b])) ++b;
  while (e > b && isEdgePunct(w[e - 1])) --e;
  return {w.substr(0, b), w.substr(b, e - b), w.substr(e)};
}

// A letter number (three digits / one character / three to five digits / year) with the
// usual misreadings of its digit groups put right; the word unchanged when it has no such
// shape. The kind letter stays as read: what a misread one stands for depends on the
// letter (a litigation letter's K is read as a 6 as easily as a G), and the parser decides.
std::u32string letterNumber(const std::u32string& word) {
  Split w = splitWord(word);
  std::vector<std::u32string> parts{{}};
  for (char32_t c : w.core) {
    if (c == U'/')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 4 || parts[0].size() != 3 || parts[1].size() != 1 || parts[2].size() < 3 ||
      parts[2].size() > 5 || parts[3].size() != 4)
    return word;
  auto toClass = [](std::u32string& part, Slot slot) {
    int kept = 0;
    for (char32_t& c : part) {
      if (fits(slot, c)) {
        ++kept;
        continue;
      }
      for (char32_t alt : confusions(c)) {
        if (fits(slot, alt)) {
          c = alt;
          break;
        }
      }
      if (!fits(slot, c)) return false;
    }
    return slot != Slot::Digit || kept * 2 > static_cast<int>(part.size());
  };
  for (size_t i : {0, 2, 3}) {
    if (!toClass(parts[i], Slot::Digit)) return word;
  }
  return w.lead + parts[0] + U'/' + parts[1] + U'/' + parts[2] + U'/' + parts[3] + w.trail;
}

// "N°" before a number: the small degree sign is read as an asterisk or a question mark.
bool misreadNumero(const std::u32string& word) {
  return word.size() == 2 && word[0] == U'N' &&
         std::u32string_view(U"*?º'\"”°").find(word[1]) != std::u32string_view::npos;
}

std::string wordsBefore(const std::vector<std::u32string>& words, size_t i) {
  std::u32string before;
  for (size_t k = 0; k < i; ++k) before += (k > 0 ? U" " : U"") + words[k];
  return base::fromRunes(before);
}

// Whether the words in front of word i name a company: a legal form stands among them.
bool company(const std::vector<std::u32string>& words, size_t i) {
  return parser::namesCompany(wordsBefore(words, i));
}

}  // namespace

std::string repairKeys(std::string_view line) {
  std::vector<std::u32string> words;
  for (std::string_view f : base::fields(line)) words.push_back(base::toRunes(f));
  // The keys the line holds, each read on its own: a person's RFC and CURP begin with the
  // same ten characters, so each tells which reading of the other is right.
  static const NameTest kAny = [](const std::u32string&) { return true; };
  std::vector<std::u32string> keys;
  for (const auto& w : words) {
    std::u32string core = splitWord(w).core;
    if (core.size() >= 12 && core.size() <= 19) {
      std::u32string k = repairedKey(core, false, kAny);
      if (k.size() == 13 || k.size() == 18) keys.push_back(k);
    }
  }
  auto fitsKeys = [&](const std::u32string& k) {
    if (k.size() != 13 && k.size() != 18) return true;
    for (const auto& other : keys) {
      if (other.size() != k.size() && other.compare(0, 10, k, 0, 10) != 0) return false;
    }
    return true;
  };
  std::vector<std::u32string> out;
  for (size_t i = 0; i < words.size();) {
    // A key split by a wide gap comes as two or three words; join them only when the
    // joined text passes the check and the first word alone is no key.
    size_t used = 0;
    std::u32string key;
    Split first = splitWord(words[i]);
    // Only a word of a key's length at the least is worth asking what stands before it.
    bool besideCompany = words[i].size() >= 6 && company(words, i);
    std::string name = words[i].size() >= 6 ? parser::rowName(wordsBefore(words, i)) : "";
    NameTest fitsName = [&](const std::u32string& k) {
      return fitsKeys(k) && (name.empty() || parser::keyFitsName(base::fromRunes(k), name));
    };
    for (size_t n = 1; n <= 3 && i + n <= words.size() && key.empty(); ++n) {
      std::u32string joined;
      for (size_t k = 0; k < n; ++k) {
        Split part = splitWord(words[i + k]);
        if ((k > 0 && !part.lead.empty()) || (k + 1 < n && !part.trail.empty())) {
          joined.clear();
          break;
        }
        joined += part.core;
      }
      if (joined.empty() || joined.size() > 19) break;
      key = repairedKey(joined, besideCompany, fitsName);
      if (!key.empty()) used = n;
    }
    if (key.empty()) {
      bool beforeNumber = i + 1 < words.size() && base::isDigit(words[i + 1][0]);
      out.push_back(misreadNumero(words[i]) && beforeNumber ? U"N°" : letterNumber(words[i]));
      ++i;
      continue;
    }
    Split last = splitWord(words[i + used - 1]);
    std::u32string read;
    for (size_t k = 0; k < used; ++k) read += splitWord(words[i + k]).core;
    std::u32string word = first.lead + key + last.trail;
    // A key changed from what the engine read, or put together from pieces, keeps that
    // reading beside it, so that the extract flags it for review.
    if (key != read || used > 1) {
      std::u32string asRead;
      for (size_t k = 0; k < used; ++k) asRead += (k > 0 ? U" " : U"") + words[i + k];
      word += base::toRunes(parser::keyReadAs(base::fromRunes(asRead)));
    }
    out.push_back(word);
    i += used;
  }
  std::string result;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += ' ';
    result += base::fromRunes(out[i]);
  }
  return result;
}

}  // namespace orvelo::reader
