// Folding, the letter/digit repairs, and the other small text tools of the parser.
#include "base/text.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/parser.hpp"

namespace orvelo::parser {

namespace {
// Drops the accents of the vowels but keeps Ñ as a letter of its own, as the patterns expect. One
// character gives exactly one character, which section and FoldedText rely on when they carry
// positions between texts.
char32_t foldRune(char32_t c) {
  switch (c) {
    case U'Á':
    case U'á':
      return U'A';
    case U'É':
    case U'é':
      return U'E';
    case U'Í':
    case U'í':
      return U'I';
    case U'Ó':
    case U'ó':
      return U'O';
    case U'Ú':
    case U'ú':
    case U'Ü':
    case U'ü':
      return U'U';
    case U'ñ':
      return U'Ñ';
    default:
      return base::upperRune(c);
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A zero in the table means the byte stays as it is.
std::string mapBytes(std::string_view s, const char (&table)[256]) {
  std::string out(s);
  for (char& c : out) {
    char r = table[static_cast<unsigned char>(c)];
    if (r != 0) c = r;
  }
  return out;
}

struct ByteTable {
  char t[256] = {};
  // from and to are paired by position, so to must be at least as long as from. Both tables below
  // hold ASCII only, which leaves the bytes of Ñ and other multi-byte characters alone.
  ByteTable(std::string_view from, std::string_view to) {
    for (size_t i = 0; i < from.size(); ++i) t[static_cast<unsigned char>(from[i])] = to[i];
  }
};
}  // namespace

std::string concat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (auto p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : parts) out.append(p);
  return out;
}

std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Rune r = base::decodeRune(s, i);
    char32_t c = r.cp;
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else {
      base::appendRune(out, foldRune(c));
    }
    i += r.len;
  }
  return out;
}

// For places where digits are expected: \"2OI5\" becomes \"2015\", but a word such as \"DIAS\"
// would become \"01A5\". Lower-case letters are not mapped.
std::string digitsFix(std::string_view s) {
  static const ByteTable table("OQDIL|SBGZT", "00011158627");
  return mapBytes(s, table.t);
}

// Not the inverse of digitsFix: O, Q and D all turn into 0 there, while 0 comes back only as O,
// and 4 becomes A although A is never read as 4.
std::string lettersFix(std::string_view s) {
  static const ByteTable table("01586247", "OISBGZAT");
  return mapBytes(s, table.t);
}

// A run of blanks at either end shrinks to one space and is not removed.
std::string collapseBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (isBlank(s[i])) {
      out += ' ';
      while (i < s.size() && isBlank(s[i])) ++i;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Stores pairs of byte offsets, folded and collapsed, for every kStep-th character, so that title
// need not walk from the start. collapsed_ has to be declared before folded_, which is built from
// it.
FoldedText::FoldedText(std::string_view text)
    : collapsed_(collapseBlanks(text)), folded_(fold(collapsed_)) {
  size_t f = 0, c = 0, n = 0;
  while (true) {
    // Marking before the end test gives even an empty text the mark (0, 0).
    if (n % kStep == 0) marks_.emplace_back(f, c);
    if (f >= folded_.size() || c >= collapsed_.size()) break;
    f += base::decodeRune(folded_, f).len;
    c += base::decodeRune(collapsed_, c).len;
    ++n;
  }
}

// Gives the key as the text spells it, with its accents and case. The key must already be folded;
// when it is not found, it is returned itself.
std::string FoldedText::title(std::string_view key) const {
  size_t at = std::string_view(folded_).find(key);
  if (at == std::string_view::npos) return std::string(key);
  // The character position of the occurrence, carried from the folded text to the
  // collapsed one from the nearest mark in front of it.
  auto it = std::upper_bound(marks_.begin(), marks_.end(), at,
                             [](size_t v, const auto& mk) { return v < mk.first; });
  // The first mark is at 0, so upper_bound never returns begin() and stepping back is valid.
  --it;
  size_t f = it->first, c = it->second;
  while (f < at) {
    f += base::decodeRune(folded_, f).len;
    if (c >= collapsed_.size()) return std::string(key);
    c += base::decodeRune(collapsed_, c).len;
  }
  size_t b = base::runeCount(key);
  std::string_view piece = base::runeSlice(std::string_view(collapsed_).substr(c), 0, b);
  if (base::runeCount(piece) < b) return std::string(key);
  return std::string(piece);
}

// Folds the whole text on each call; for several keys in one text, keep a FoldedText.
std::string titleFromFold(std::string_view text, std::string_view key) {
  return FoldedText(text).title(key);
}

// Words of a that occur in b, divided by the larger word count: \"A B C\" against \"B C D E\"
// gives 2 / 4 = 0.5. A word repeated in a counts each time, so swapping the arguments can change
// the result.
double similarity(std::string_view a, std::string_view b) {
  auto wa = base::fields(a), wb = base::fields(b);
  if (wa.empty() || wb.empty()) return 0;
  std::unordered_set<std::string_view> set(wb.begin(), wb.end());
  size_t hits = 0;
  for (auto w : wa) hits += set.count(w);
  return static_cast<double>(hits) / static_cast<double>(std::max(wa.size(), wb.size()));
}

// Keys are folded names, with both spellings of September. std::less<> allows a lookup by
// string_view without building a string.
const std::map<std::string, std::string, std::less<>>& monthNumbers() {
  static const std::map<std::string, std::string, std::less<>> m{
      {"ENERO", "01"},      {"FEBRERO", "02"},   {"MARZO", "03"},   {"ABRIL", "04"},
      {"MAYO", "05"},       {"JUNIO", "06"},     {"JULIO", "07"},   {"AGOSTO", "08"},
      {"SEPTIEMBRE", "09"}, {"SETIEMBRE", "09"}, {"OCTUBRE", "10"}, {"NOVIEMBRE", "11"},
      {"DICIEMBRE", "12"}};
  return m;
}

// Spanish, French and English linking words in folded form, so a word must be folded before it is
// looked up.
const std::set<std::string, std::less<>>& connectorWords() {
  static const std::set<std::string, std::less<>> s{"DE",   "DEL", "LA",  "LAS", "LOS", "EL",
                                                    "Y",    "E",   "LE",  "DU",  "DES", "ET",
                                                    "POUR", "OF",  "THE", "AND", "FOR", "EN"};
  return s;
}

}  // namespace orvelo::parser
