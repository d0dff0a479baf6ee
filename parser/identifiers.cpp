// RFC and CURP keys: OCR repair, validation and the birth dates they carry.
#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/patterns.hpp"

namespace orvelo::parser {

namespace {
// Empty text fails, so a true result means num can read s.
bool asciiDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool validDate(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested first because it indexes days.
  if (m < 1 || m > 12 || d < 1) return false;
  int last = days[m - 1] + (m == 2 && leapYear(y) ? 1 : 0);
  return d <= last;
}

int num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool nameLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || c == U'&' || c == U'Ñ'; }

std::string without(const std::u32string& s, size_t i) {
  std::u32string t = s;
  t.erase(i, 1);
  return base::fromRunes(t);
}

std::string runes(const std::u32string& s, size_t from, size_t n) {
  return base::fromRunes(std::u32string_view(s).substr(from, n));
}
// The key left by taking out the one stray character a scan added: the first deletion that
// gives a valid key whose check character passes, else the first that gives a valid key.
// The check decides because the homoclave is not validated: without it a right key
// followed by a stray character would lose its eleventh one instead. The last and the
// first character are tried before the inner ones: a speck or a ruling beside the key is
// read as a character at its ends, and a wrong deletion inside passes the check by chance
// one time in eleven.
std::optional<std::string> withoutStray(const std::u32string& r,
                                        Repaired (*norm)(std::string_view)) {
  std::optional<std::string> first;
  std::vector<size_t> order{r.size() - 1, 0};
  for (size_t i = 1; i + 1 < r.size(); ++i) order.push_back(i);
  for (size_t i : order) {
    Repaired t = norm(without(r, i));
    if (!t.valid) continue;
    if (keyCheckPasses(t.text)) return t.text;
    if (!first) first = t.text;
  }
  return first;
}
}  // namespace

int currentYear() { return base::localTime(base::now()).year; }

// Two digits don't tell the century, so either may make the date real: 000229 fails in 1900, which
// was no leap year, and passes in 2000.
bool validYMD(std::string_view s) {
  if (s.size() != 6 || !asciiDigits(s)) return false;
  int yy = num(s.substr(0, 2)), m = num(s.substr(2, 2)), d = num(s.substr(4, 2));
  return validDate(1900 + yy, m, d) || validDate(2000 + yy, m, d);
}

Repaired normRFC(std::string_view candidate) {
  std::string s = base::toUpper(candidate);
  std::u32string r = base::toRunes(s);
  for (size_t k : {4, 3}) {
    if (r.size() != k + 9) continue;
    std::string letters = lettersFix(runes(r, 0, k));
    std::string date = digitsFix(runes(r, k, 6));
    std::u32string lr = base::toRunes(letters);
    bool ok = lr.size() == k;
    for (char32_t c : lr) ok = ok && nameLetter(c);
    // The last character is the check character, a digit or A: a letter there is a
    // misread digit.
    std::string check = runes(r, k + 8, 1);
    if (check != "A") check = digitsFix(check);
    if (ok && validYMD(date)) return {letters + date + runes(r, k + 6, 2) + check, true};
  }
  if (r.size() == 14) return {withoutStray(r, normRFC).value_or(s), false};
  return {s, false};
}

Repaired normCURP(std::string_view candidate) {
  std::string s = base::toUpper(candidate);
  std::u32string r = base::toRunes(s);
  if (r.size() == 19) return {withoutStray(r, normCURP).value_or(s), false};
  if (r.size() != 18) return {s, false};
  std::string e = lettersFix(runes(r, 0, 4)) + digitsFix(runes(r, 4, 6)) +
                  lettersFix(runes(r, 10, 1)) + lettersFix(runes(r, 11, 5));
  std::string c17 = runes(r, 16, 1);
  // A letter here means a birth from 2000 on; when that year is still to come, the letter
  // is an OCR misreading of the digit of an earlier birth.
  std::string yy = runes(base::toRunes(e), 4, 2);
  if (c17.size() == 1 && c17[0] >= 'A' && c17[0] <= 'Z' && asciiDigits(yy) &&
      currentYear() < 2000 + num(yy)) {
    c17 = digitsFix(c17);
  }
  e += c17 + digitsFix(runes(r, 17, 1));
  std::u32string full = base::toRunes(e);
  if (RE2::FullMatch(e, re(Pat::CURP)) && validYMD(runes(full, 4, 6))) return {e, true};
  return {s, false};
}

std::string birthFromCURP(std::string_view curp) {
  std::u32string r = base::toRunes(curp);
  if (r.size() != 18) return "";
  std::string ymd = runes(r, 4, 6);
  if (!validYMD(ymd)) return "";
  int yy = num(ymd.substr(0, 2));
  char32_t c17 = r[16];
  bool letter = c17 >= U'A' && c17 <= U'Z';
  // A letter whose year is still to come counts as a misread digit, as in normCURP, and gives 19.
  std::string century = letter && 2000 + yy <= currentYear() ? "20" : "19";
  return fmt::format("{}/{}/{}{}", ymd.substr(4, 2), ymd.substr(2, 2), century, ymd.substr(0, 2));
}

std::string birthFromRFC(std::string_view rfc) {
  std::u32string r = base::toRunes(rfc);
  if (r.size() != 13) return "";
  std::string ymd = runes(r, 4, 6);
  if (!validYMD(ymd)) return "";
  int yy = num(ymd.substr(0, 2));
  // An RFC carries no century mark, so a fixed split decides: 15 gives 2015 and 16 gives 1916.
  int year = yy <= 15 ? 2000 + yy : 1900 + yy;
  return fmt::format("{}/{}/{}", ymd.substr(4, 2), ymd.substr(2, 2), year);
}

bool looksRFC(std::string_view token) {
  size_t n = 0, digits = 0;
  for (size_t i = 0; i < token.size(); ++n) {
    base::Rune rn = base::decodeRune(token, i);
    if (base::isDigit(rn.cp)) ++digits;
    i += rn.len;
    if (n > 14) return false;
  }
  // Fourteen characters pass because normRFC can drop one; just four digits are asked for because
  // OCR may have turned others into letters.
  return n >= 12 && n <= 14 && digits >= 4 && n - digits >= 3;
}

bool keyCheckPasses(std::string_view key) {
  std::u32string k = base::toRunes(key);
  if (k.size() == 18) {
    static constexpr std::u32string_view kValues = U"0123456789ABCDEFGHIJKLMNÑOPQRSTUVWXYZ";
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) {
      size_t v = kValues.find(k[i]);
      if (v == std::u32string_view::npos) return false;
      sum += static_cast<int>(v) * static_cast<int>(18 - i);
    }
    // Weights ran from 18 down to 2. A sum ending in 3 asks for 7; the outer % 10 turns the 10
    // that a sum ending in 0 gives into 0.
    return k[17] == static_cast<char32_t>(U'0' + (10 - sum % 10) % 10);
  }
  if (k.size() != 12 && k.size() != 13) return false;
  // A company's key is weighed as a person's with a blank in front.
  static constexpr std::u32string_view kValues = U"0123456789ABCDEFGHIJKLMN&OPQRSTUVWXYZ Ñ";
  std::u32string body = k.substr(0, k.size() - 1);
  // The blank's value is 37, so it adds 37 x 13 = 481 to the sum.
  if (body.size() == 11) body.insert(body.begin(), U' ');
  int sum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    size_t v = kValues.find(body[i]);
    if (v == std::u32string_view::npos || (i > 0 && body[i] == U' ')) return false;
    sum += static_cast<int>(v) * static_cast<int>(13 - i);
  }
  // A remainder of 0 gives 0, and a remainder of 1 gives 10, which is written A.
  int d = sum % 11 == 0 ? 0 : 11 - sum % 11;
  return k.back() == (d == 10 ? U'A' : static_cast<char32_t>(U'0' + d));
}

namespace {
// The words of a name the keys skip.
const std::set<std::u32string>& keyParticles() {
  static const std::set<std::u32string> p{U"DE", U"DEL", U"LA",  U"LAS", U"LOS", U"Y",
                                          U"MC", U"MAC", U"VAN", U"VON", U"DA",  U"DI"};
  return p;
}

bool keyVowel(char32_t c) {
  return std::u32string_view(U"AEIOU").find(c) != std::u32string_view::npos;
}
}  // namespace

bool keyFitsName(std::string_view key, std::string_view name) {
  std::u32string k = base::toRunes(key);
  bool curp = k.size() == 18;
  if (k.size() != 13 && !curp) return true;
  const auto& kParticles = keyParticles();
  std::vector<std::u32string> w;
  const std::string folded = fold(name);
  for (std::string_view f : base::fields(folded)) {
    std::u32string word = base::toRunes(base::trimRunes(f, U".,;:"));
    if (!word.empty() && !kParticles.contains(word)) w.push_back(word);
  }
  if (w.size() < 2) return true;
  auto inner = [&](const std::u32string& s, bool vowel) -> char32_t {
    for (size_t i = 1; i < s.size(); ++i) {
      if (keyVowel(s[i]) == vowel) return curp && s[i] == U'Ñ' ? U'X' : s[i];
    }
    return U'X';
  };
  auto letter = [&](char32_t c) { return curp && c == U'Ñ' ? U'X' : c; };
  // The given name the keys take: the second of a compound one opening with MARÍA or JOSÉ.
  auto given = [](const std::vector<std::u32string>& g) {
    bool common = g[0] == U"MARIA" || g[0] == U"JOSE" || g[0] == U"MA" || g[0] == U"J";
    return g.size() > 1 && common ? g[1] : g[0];
  };
  // An X stands where the rules leave a letter out or replace a word they forbid.
  auto fits = [&](std::u32string_view want, std::u32string_view got) {
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i] != want[i] && got[i] != U'X') return false;
    }
    return true;
  };
  auto tryOrder = [&](const std::u32string& first, const std::u32string* second,
                      const std::u32string& g) {
    std::u32string want{letter(first[0]), inner(first, true), second ? letter((*second)[0]) : U'X',
                        letter(g[0])};
    if (!second && !curp && g.size() > 1) want = {first[0], inner(first, true), g[0], g[1]};
    if (!fits(want, std::u32string_view(k).substr(0, 4))) return false;
    if (!curp) return true;
    std::u32string cons{inner(first, false), second ? inner(*second, false) : U'X',
                        inner(g, false)};
    return fits(cons, std::u32string_view(k).substr(13, 3));
  };
  size_t n = w.size();
  std::vector<std::u32string> front(w.begin(), w.end() - 2), back(w.begin() + 2, w.end());
  if (n >= 3 && (tryOrder(w[n - 2], &w[n - 1], given(front)) || tryOrder(w[0], &w[1], given(back))))
    return true;
  std::vector<std::u32string> allButLast(w.begin(), w.end() - 1),
      allButFirst(w.begin() + 1, w.end());
  return tryOrder(w[n - 1], nullptr, given(allButLast)) ||
         tryOrder(w[0], nullptr, given(allButFirst));
}

std::string withTildeFromCURP(std::string_view name, std::string_view curp) {
  std::u32string k = base::toRunes(curp);
  if (k.size() != 18 || !keyFitsName(curp, name)) return std::string(name);
  // The population key writes an Ñ as X: an X in the place of a consonant that the name
  // writes N, as a probe N there still fits, stands for an Ñ a scan read without its tilde.
  bool xForN = false;
  for (size_t slot = 13; slot < 16; ++slot) {
    if (k[slot] != U'X') continue;
    std::u32string probe = k;
    probe[slot] = U'N';
    xForN = xForN || keyFitsName(base::fromRunes(probe), name);
  }
  if (!xForN) return std::string(name);
  // The one word whose first inner consonant is that N; with two such words, no guess.
  std::optional<std::pair<size_t, size_t>> at;  // byte offset of the word, rune in it
  for (std::string_view word : base::fields(name)) {
    std::string_view bare = base::trimRunes(word, U".,;:()");
    std::u32string f = base::toRunes(fold(bare));
    if (f.empty() || keyParticles().contains(f)) continue;
    for (size_t i = 1; i < f.size(); ++i) {
      if (keyVowel(f[i])) continue;
      if (f[i] == U'N') {
        if (at) return std::string(name);
        at = {static_cast<size_t>(bare.data() - name.data()), i};
      }
      break;
    }
  }
  if (!at) return std::string(name);
  std::u32string r = base::toRunes(name);
  size_t rune = base::runeCount(name.substr(0, at->first)) + at->second;
  r[rune] = r[rune] == U'n' ? U'ñ' : U'Ñ';
  return base::fromRunes(r);
}

std::string keyReadAs(std::string_view asRead) {
  std::string raw(asRead);
  // The note ends at its closing mark and at the line's end: neither may come from the
  // recogniser inside it.
  for (std::string_view bad :
       {std::string_view(kKeyNoteClose), std::string_view("\n"), std::string_view("\r")}) {
    // The ? holds none of these marks, so the number left falls with each turn and the loop ends.
    for (size_t at; (at = raw.find(bad)) != std::string::npos;) raw.replace(at, bad.size(), "?");
  }
  return concat({" ", kKeyNoteOpen, raw, kKeyNoteClose});
}

std::string keysAsRead(std::string_view line) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = line.find(kKeyNoteOpen, from)) != std::string_view::npos;) {
    size_t close = line.find(kKeyNoteClose, at);
    if (close == std::string_view::npos) break;
    size_t end = at > from && line[at - 1] == ' ' ? at - 1 : at;
    std::string_view before = line.substr(from, end - from);
    size_t word = before.rfind(' ');
    out.append(before.substr(0, word == std::string_view::npos ? 0 : word + 1));
    size_t read = at + kKeyNoteOpen.size();
    out.append(line.substr(read, close - read));
    from = close + kKeyNoteClose.size();
  }
  out.append(line.substr(from));
  return out;
}

std::string fixRFCSymbols(std::string_view token) {
  std::string t(token);
  for (char& c : t) {
    if (c == ']' || c == '[' || c == '|' || c == '!') {
      c = '1';
    } else if (c == ')') {
      c = 'J';
    } else if (c == '(') {
      c = 'C';
    }
  }
  // The original token comes back unless the replaced one could be an RFC by its counts, so
  // ordinary brackets in prose survive.
  if (!looksRFC(t)) return std::string(token);
  t += kRepairMarker;
  return t;
}

}  // namespace orvelo::parser
