// Names and aliases: separating an alias, cleaning a name, telling name lines from the rest.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/patterns.hpp"

namespace orvelo::parser {

namespace {
std::string join(const std::vector<std::string_view>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

// An optional sign and ASCII digits that fit a signed 64-bit integer.
bool isInteger(std::string_view w) {
  // The sign is noted before it is stripped, because the negative range reaches one further than
  // the positive one. An empty word or a lone sign is no integer.
  bool negative = !w.empty() && w[0] == '-';
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  if (w.empty()) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  // The digits are read unsigned so that the magnitude 9223372036854775808 can be held: it passes
  // behind a minus and fails without one. A number too long even for 64 unsigned bits comes back
  // as an error in ec.
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && p == w.data() + w.size() &&
         v <= uint64_t{INT64_MAX} + (negative ? 1 : 0);
}

// A word without letters equals its upper-case form, so numbers and punctuation pass too.
bool allUpper(std::string_view w) { return base::toUpper(w) == w; }

// A length one off the full 18 is accepted, so a key that lost or gained a character in the scan
// still counts. A well-read key has six date digits and a final digit, and its 17th character may
// be one more; 5 to 10 leaves room for misreadings.
bool curpLike(std::string_view t) {
  size_t n = base::runeCount(t);
  if (n < 17 || n > 19) return false;
  size_t digits = 0;
  for (char c : t) digits += c >= '0' && c <= '9';
  return digits >= 5 && digits <= 10;
}
}  // namespace

// isNameLine looks for these anywhere in the folded line, even inside a word, so entries must be
// upper case without accents. Cut-off entries cover several endings: BLOQUEAD meets both BLOQUEADO
// and BLOQUEADA.
const std::vector<std::string>& nonNameMarkers() {
  static const std::vector<std::string> m{"PAGINA",
                                          std::string(kSignerName.given),
                                          std::string(kSignerName.surname),
                                          "HACIENDA",
                                          "NOMBRE",
                                          "RFC",
                                          "ACUERDO",
                                          "LISTA DE PERSONAS",
                                          "CONSTITUYENTES",
                                          "INTELIGENCIA",
                                          "SECRETARIA",
                                          "DOCUMENTO",
                                          "NO SE CUENTA",
                                          "SIN RFC",
                                          "NO APLICA",
                                          "NO CUENTA",
                                          "DIRECTOR",
                                          "DIRECTO GENERAL",
                                          "GARANTIAS",
                                          "AUDIENCIA",
                                          "PROCEDIMIENTOS",
                                          "INTEGRACION DE LA LIST",
                                          "BLOQUEAD",
                                          "ATE TAMENT",
                                          "TAMENTE",
                                          "SERVIDOR PUBLICO",
                                          "CONFORMIDAD",
                                          "ENTIDADES",
                                          "DE ACUERDO",
                                          "PRIMERO",
                                          "SEGUNDO",
                                          "TERCERO",
                                          "SIGUIENTE PERSONA",
                                          "ATENTAMENTE"};
  return m;
}

NameAlias splitAlias(std::string_view s) {
  std::string f = fold(s);
  Match m;
  if (!findFirst(re(Pat::AliasMarker), f, &m)) return {std::string(s), ""};
  // The marker is found in the folded text but cut out of the original, where an accented letter
  // takes more bytes. Positions are therefore carried over in characters, which relies on fold
  // giving one character for each one it reads.
  size_t a = base::runeCount(std::string_view(f).substr(0, m.begin));
  size_t b = base::runeCount(m.g[0]);
  size_t cut = base::runeOffset(s, a);
  std::string_view before = s.substr(0, cut);
  std::string_view after = s.substr(cut + base::runeOffset(s.substr(cut), b));

  // More opening than closing parentheses ahead of the marker, as in "JUAN PEREZ (", mean that the
  // alias ends at the closing one; otherwise it runs to the line's end. A semicolon ends it in
  // both cases.
  size_t opens = 0, closes = 0;
  for (char c : before) {
    opens += c == '(';
    closes += c == ')';
  }
  bool inParens = opens > closes;
  size_t end = after.find_first_of(inParens ? ");" : "\n;");
  if (end == std::string_view::npos) end = after.size();
  std::string_view aliasText = after.substr(0, end);
  std::string_view rest = after.substr(end);

  std::vector<std::string_view> ids, words;
  for (auto w : base::fields(aliasText)) {
    // Keys caught in the alias text go back to the name, where later steps can still find them.
    // The word w is stored, not t, since t is folded and points into fw, which ends with this
    // pass.
    std::string fw = fold(w);
    std::string_view t = base::trimRunes(fw, U".,;:");
    (looksRFC(t) || curpLike(t) ? ids : words).push_back(w);
  }
  std::string alias(base::trimRunes(join(words, " "), U" .,;:-\"'“”‘’()"));

  // The unmatched count guarantees that rfind meets a parenthesis. Both the opening one and the
  // closing one that ended the alias are dropped, so the name keeps no half pair.
  if (inParens) {
    before = before.substr(0, before.rfind('('));
    rest = base::trimSpace(rest);
    if (!rest.empty() && rest[0] == ')') rest.remove_prefix(1);
  }
  // What follows the marker may be nothing or a key's label; that is no alias, and its words are
  // left out of the name as well.
  std::string fa = fold(alias);
  if (fa.empty() || fa == "RFC" || fa.starts_with("RFC ") || fa.starts_with("CURP")) alias.clear();
  std::string name = concat({before, " ", join(ids, " "), " ", rest});
  return {std::string(base::trimSpace(name)), alias};
}

std::string cleanName(std::string_view s) {
  std::string c(base::trimRunes(collapseBlanks(s), U" .,;:|-_\"'“”"));
  auto w = base::fields(c);
  size_t b = 0, e = w.size();
  // The integer test is needed beside the length test: "125" has three characters and equals its
  // upper-case form. "12. el JUAN PEREZ x" loses "12." and "el" here and "x" below, leaving "JUAN
  // PEREZ".
  while (b < e && (isInteger(base::trimRunes(w[b], U".")) || base::runeCount(w[b]) <= 2 ||
                   !allUpper(w[b]))) {
    ++b;
  }
  // The end is trimmed less than the front: two-letter words stay, and so does Y, which can join
  // two surnames.
  while (e > b && ((base::runeCount(w[e - 1]) == 1 && w[e - 1] != "Y") || !allUpper(w[e - 1]))) {
    --e;
  }
  return join(std::vector<std::string_view>(w.begin() + static_cast<ptrdiff_t>(b),
                                            w.begin() + static_cast<ptrdiff_t>(e)),
              " ");
}

namespace {
// A line that begins with a professional title («C.P.», «LIC.», «MTRA.»): the letter's
// addressee, signer or copy line, never a listed person, whom the tables name bare.
bool titledPerson(std::string_view folded) {
  static constexpr std::string_view kTitles[] = {"C.P.",  "C.C.P.", "CCP", "LIC.", "MTRO.",
                                                 "MTRA.", "ING.",   "DR.", "DRA.", "ARQ."};
  auto words = base::fields(folded);
  // The second word is tried too, so a title behind a list number is still found.
  for (size_t i = 0; i < words.size() && i < 2; ++i) {
    if (std::find(std::begin(kTitles), std::end(kTitles), words[i]) != std::end(kTitles))
      return true;
  }
  return false;
}

// A line made of a table's column titles only («CURP FECHA DE NACIMIENTO»): the rest of a
// heading whose NOMBRE or RFC the scan misread.
bool tableHeading(std::string_view folded) {
  static constexpr std::string_view kWords[] = {
      "NO",    "NOMBRE", "NOMBRES",    "DENOMINACION", "RAZON", "SOCIAL", "RFC", "CURP",
      "FECHA", "DE",     "NACIMIENTO", "NACIONALIDAD", "ALIAS", "O",      "/"};
  auto words = base::fields(folded);
  size_t titles = 0;
  for (std::string_view w : words) {
    std::string_view t = base::trimRunes(w, U".,;:");
    if (t.empty()) continue;
    if (std::find(std::begin(kWords), std::end(kWords), t) == std::end(kWords)) return false;
    // Short titles such as NO, DE or RFC are allowed but do not count. "CURP FECHA DE NACIMIENTO"
    // scores three, while a single foreign word rejects the heading at once.
    titles += t.size() > 3;
  }
  return titles >= 2;
}
}  // namespace

bool isNameLine(std::string_view line) {
  std::string f = fold(line);
  for (const auto& m : nonNameMarkers()) {
    if (f.find(m) != std::string::npos) return false;
  }
  // Markers and titles are sought in the whole line, because cleanName would drop a leading "Lic."
  // as not upper case and hide the title.
  if (titledPerson(f)) return false;
  std::string c = cleanName(line);
  if (tableHeading(fold(c))) return false;
  auto words = base::fields(c);
  if (words.size() < 2 || c.size() < 6) return false;
  size_t letters = 0, upper = 0, longest = 0;
  for (auto w : words) {
    size_t n = 0;
    for (size_t i = 0; i < w.size(); ++n) {
      base::Rune r = base::decodeRune(w, i);
      if (base::isLetter(r.cp)) {
        ++letters;
        upper += base::isUpper(r.cp);
      }
      i += r.len;
    }
    longest = std::max(longest, n);
  }
  // The letter minimum also keeps the division from meeting zero. One lower-case letter in ten
  // fails, one in eleven passes.
  return letters >= 8 && longest >= 4 &&
         static_cast<double>(upper) / static_cast<double>(letters) > 0.9;
}

std::string rowName(std::string_view text) {
  const std::string part = splitAlias(text).name;
  std::string name;
  for (std::string_view w : base::fields(part)) {
    // This drops list numbers and also the keys that splitAlias put back into the name.
    if (std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    name = concat({name, name.empty() ? "" : " ", w});
  }
  return isNameLine(name) ? cleanName(name) : "";
}

// Words that do not match the next letter are skipped, so "SECRETARIA DE HACIENDA Y CREDITO
// PUBLICO" fits SHCP. An empty acronym always fits.
bool acronymFits(std::string_view text, std::string_view acronym) {
  size_t i = 0;
  for (auto w : base::fields(text)) {
    if (i >= acronym.size()) break;
    std::string_view t = base::trimRunes(w, U"().,;:");
    if (!t.empty() && t[0] == acronym[i]) ++i;
  }
  return i == acronym.size();
}

bool endsWithConnector(std::string_view text) {
  auto w = base::fields(text);
  if (w.empty()) return false;
  return connectorWords().contains(base::trimRunes(w.back(), U".,"));
}

std::string joinNote(std::string_view notes, std::string_view note) {
  if (notes.empty()) return std::string(note);
  // A note already contained in the text, even as part of a longer one, is not added again.
  if (!note.empty() && notes.find(note) == std::string_view::npos) {
    return concat({notes, "; ", note});
  }
  return std::string(notes);
}

std::string joinAlias(std::string_view aliases, std::string_view alias) {
  if (aliases.empty()) return std::string(alias);
  if (alias.empty()) return std::string(aliases);
  // The comparison is folded, so "José" and "JOSE" count as one alias and the first spelling
  // stays.
  if (fold(aliases) != fold(alias)) return concat({aliases, "; ", alias});
  return std::string(aliases);
}

}  // namespace orvelo::parser
