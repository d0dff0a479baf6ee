// Clean-up of the recogniser's lines: specks, ruling remnants and lone quotation marks
// taken away before the text is written.
#include "reader/lines.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/parser.hpp"

namespace orvelo::reader {
namespace {

// Words at a line's ends this short and read with less confidence than this (0 to 100) are
// taken for specks unless they are a likely word.
constexpr size_t kJunkLength = 2;
constexpr float kJunkConfidence = 50;

bool hasAlnum(std::string_view s) {
  for (char32_t c : base::toRunes(s)) {
    if (base::isLetter(c) || base::isDigit(c)) return true;
  }
  return false;
}

// Short words a line may well begin or end with: the one-letter words of Spanish, numbers
// and list marks such as "a)" or "2.".
bool plausibleShort(std::string_view w) {
  std::u32string r = base::toRunes(w);
  if (r.empty()) return false;
  if (base::isDigit(r[0])) return true;
  if (r.size() == 2) return r[1] == U')' || r[1] == U'.';
  return std::u32string_view(U"aeouyAEOUY").find(r[0]) != std::u32string_view::npos;
}

// A word made only of marks that never stand alone in a letter: a speck or a remnant of a
// ruling, read as punctuation.
bool speckWord(std::string_view w) {
  static constexpr std::u32string_view kMarks = U",.'\"“”‘’`´*·:;|¡!¿?~^»«°_";
  for (char32_t c : base::toRunes(w)) {
    if (kMarks.find(c) == std::u32string_view::npos) return false;
  }
  return true;
}

// The line without quotation marks that open or close nothing: a speck beside a word is
// often read as one.
std::string withoutLoneQuotes(std::string_view line) {
  std::u32string r = base::toRunes(line);
  auto opening = [](char32_t c) { return c == U'“' || c == U'‘' || c == U'«'; };
  auto closing = [](char32_t c) { return c == U'”' || c == U'’' || c == U'»'; };
  std::vector<size_t> open;
  std::vector<bool> drop(r.size(), false);
  for (size_t i = 0; i < r.size(); ++i) {
    if (opening(r[i])) open.push_back(i);
    if (!closing(r[i])) continue;
    if (open.empty())
      drop[i] = true;
    else
      open.pop_back();
  }
  for (size_t i : open) drop[i] = true;
  std::u32string kept;
  for (size_t i = 0; i < r.size(); ++i) {
    if (!drop[i]) kept += r[i];
  }
  return base::fromRunes(kept);
}

// Gaps the engine lost inside a name: a legal form glued to the word before it
// («COSTAS.A.» for «COSTA S.A.», «S.A.DEC.V.» for «S.A. DE C.V.», «S. DER.L.» for «S. DE
// R.L.»), and a speck between two upper-case words read as a comma with no blank after it
// («BRISEÑO,ORTIZ»): a comma the letter prints is followed by a blank the engine keeps.
std::string withNameGaps(std::string line) {
  static const RE2 glued(R"(\bDE([CR]\.\s?[VL]\b))");
  static const RE2 form(R"(([A-ZÁÉÍÓÚÑ]{3})(S\.\s?A\.))");
  static const RE2 comma(R"(([A-ZÁÉÍÓÚÑ]{2}),([A-ZÁÉÍÓÚÑ]{2}))");
  static const RE2 blanks(R"(  +)");
  bool changed = RE2::GlobalReplace(&line, glued, " DE \\1") > 0;
  changed |= RE2::GlobalReplace(&line, form, "\\1 \\2") > 0;
  changed |= RE2::GlobalReplace(&line, comma, "\\1 \\2") > 0;
  if (changed) RE2::GlobalReplace(&line, blanks, " ");
  return std::string(base::trimSpace(line));
}

// The column titles of the letters' tables, folded.
constexpr std::string_view kTitles[] = {"NOMBRE",     "NOMBRES",      "DENOMINACION", "RAZON",
                                        "SOCIAL",     "RFC",          "CURP",         "FECHA",
                                        "NACIMIENTO", "NACIONALIDAD", "ALIAS"};

bool isTitle(std::string_view folded) {
  return std::find(std::begin(kTitles), std::end(kTitles), folded) != std::end(kTitles);
}

// The title one misread letter away from w (same length), if exactly one is.
std::string_view nearTitle(std::string_view folded) {
  std::string_view found;
  // Counted in characters: a title's letter is misread as Ñ as well («ÑFC»).
  std::u32string f = base::toRunes(folded);
  for (std::string_view t : kTitles) {
    if (t.size() != f.size()) continue;
    size_t off = 0;
    for (size_t i = 0; i < t.size(); ++i) off += static_cast<char32_t>(t[i]) != f[i];
    if (off != 1) continue;
    if (!found.empty()) return {};
    found = t;
  }
  return found;
}

// A table's heading line with its misread titles put right («REC» for RFC, «FECHADE» for
// FECHA DE): a heading the parser cannot tell as one is taken for a person's name. A line
// is a heading when three of its words are column titles as printed; other lines stay.
std::string withHeadingTitles(const std::string& line) {
  std::vector<std::string> words;
  for (std::string_view w : base::fields(line)) words.emplace_back(w);
  auto folded = [](std::string_view w) { return parser::fold(base::trimRunes(w, U".,;:()/")); };
  int titles = 0;
  for (const auto& w : words) {
    std::string f = folded(w);
    titles += isTitle(f) || f == "FECHADE";
  }
  if (titles < 3) return line;
  std::string out;
  for (const auto& w : words) {
    std::string f = folded(w);
    std::string fixed = w;
    if (f == "FECHADE") {
      fixed = "FECHA DE";
    } else if (!isTitle(f) && base::runeCount(f) >= 3 && base::toUpper(w) == w) {
      std::string_view t = nearTitle(f);
      if (!t.empty()) fixed = std::string(t);
    }
    if (!out.empty()) out += ' ';
    out += fixed;
  }
  return out;
}

}  // namespace

std::string lineText(std::vector<Word> words) {
  auto junk = [](const Word& w) {
    if (!hasAlnum(w.text)) return true;
    return base::runeCount(w.text) <= kJunkLength && w.confidence < kJunkConfidence &&
           !plausibleShort(w.text);
  };
  while (!words.empty() && junk(words.back())) words.pop_back();
  size_t first = 0;
  while (first < words.size() && junk(words[first])) ++first;
  std::string line;
  for (size_t i = first; i < words.size(); ++i) {
    if (speckWord(words[i].text)) continue;
    if (!line.empty()) line += ' ';
    line += words[i].text;
  }
  return withHeadingTitles(withNameGaps(withoutLoneQuotes(line)));
}

}  // namespace orvelo::reader
