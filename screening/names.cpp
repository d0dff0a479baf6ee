// Comparison forms of names and keys: what a core system's record and a letter's OCR text
// have in common when they name the same person.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "base/text.hpp"
#include "screening/internal.hpp"

namespace orvelo::screening {

namespace {

// Latin letters with marks, and the few without a decomposition, as plain upper-case ASCII;
// empty where a code point below the table's end is not a letter.
constexpr char32_t kFoldTableEnd = 0x250;

const std::array<std::string, kFoldTableEnd>& foldTable() {
  static const auto table = [] {
    std::array<std::string, kFoldTableEnd> t;
    for (char32_t cp = 0x80; cp < kFoldTableEnd; ++cp) {
      if (!base::isLetter(cp)) continue;
      std::array<utf8proc_int32_t, 8> buf{};
      int last = 0;
      const auto n = utf8proc_decompose_char(
          static_cast<utf8proc_int32_t>(cp), buf.data(), static_cast<utf8proc_ssize_t>(buf.size()),
          static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK), &last);
      std::string s;
      for (utf8proc_ssize_t i = 0; i < n && i < static_cast<utf8proc_ssize_t>(buf.size()); ++i) {
        const char32_t c = base::upperRune(static_cast<char32_t>(buf[static_cast<size_t>(i)]));
        if (c >= 'A' && c <= 'Z') {
          s += static_cast<char>(c);
        } else {
          s.clear();
          break;
        }
      }
      t[cp] = s;
    }
    const std::pair<char32_t, const char*> extra[] = {
        {0xC6, "AE"},  {0xE6, "AE"}, {0xD8, "O"},  {0xF8, "O"},  {0xDF, "SS"}, {0xDE, "TH"},
        {0xFE, "TH"},  {0x110, "D"}, {0x111, "D"}, {0x141, "L"}, {0x142, "L"}, {0x152, "OE"},
        {0x153, "OE"}, {0xD0, "D"},  {0xF0, "D"},  {0x131, "I"}};
    for (const auto& [cp, s] : extra) t[cp] = s;
    return t;
  }();
  return table;
}

// Legal forms as their letters run together, so that «S.A. DE C.V.», «SA DE CV» and
// «S A DE C V» are all one.
const std::set<std::string, std::less<>>& legalForms() {
  static const std::set<std::string, std::less<>> forms = {
      "SA",
      "SAB",
      "SABDECV",
      "SACV",
      "SADECV",
      "SAPI",
      "SAPIDECV",
      "SAPIBDECV",
      "SAS",
      "SASDECV",
      "SDERL",
      "SDERLDECV",
      "SDERLMI",
      "SRL",
      "SRLDECV",
      "SC",
      "SCDERL",
      "SCDERLDECV",
      "SCL",
      "SCS",
      "SCP",
      "SNC",
      "AC",
      "IAP",
      "IBP",
      "ABP",
      "SPR",
      "SPRDERL",
      "SPRDERI",
      "SOFOM",
      "SOFOMENR",
      "SOFOMER",
      "SADECVSOFOMENR",
      "SADECVSOFOMER",
      "SAPIDECVSOFOMENR",
      "SOCIEDADANONIMA",
      "SOCIEDADANONIMADECAPITALVARIABLE",
      "SOCIEDADCIVIL",
      "ASOCIACIONCIVIL",
      "SOCIEDADDERESPONSABILIDADLIMITADA",
      "SOCIEDADDERESPONSABILIDADLIMITADADECAPITALVARIABLE"};
  return forms;
}

bool isParticle(std::string_view w) {
  return w == "DE" || w == "DEL" || w == "LA" || w == "LAS" || w == "LOS" || w == "Y" ||
         w == "VDA" || w == "VIUDA";
}

// Titles core systems put before a customer's name («LIC. JUAN PÉREZ»).
bool isTitle(std::string_view w) {
  static constexpr std::string_view titles[] = {
      "LIC", "ING", "DR", "DRA", "SR", "SRA", "SRTA", "ARQ", "MTRO", "MTRA", "PROF", "PROFA", "CP"};
  return std::find(std::begin(titles), std::end(titles), w) != std::end(titles);
}

// Where the bracket opened at `open` closes, or npos when it never does.
size_t closingBracket(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && --depth == 0) return i;
  }
  return std::string_view::npos;
}

bool letterByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

// A period joins initials («S.A.», «C.V.»), but between two words of two letters or more
// («GALVÁN.SILVA», a scanner's speck) it stands for the blank it replaced.
bool strayPeriod(std::string_view name, size_t dot) {
  size_t before = 0, after = 0;
  for (size_t i = dot; i > 0 && letterByte(name[i - 1]) && before < 2; --i) ++before;
  for (size_t i = dot + 1; i < name.size() && letterByte(name[i]) && after < 2; ++i) ++after;
  return before >= 2 && after >= 2;
}

}  // namespace

std::string foldName(std::string_view name) {
  const auto& fold = foldTable();
  std::string out;
  out.reserve(name.size());
  auto space = [&] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') {
        out += static_cast<char>(c - 'a' + 'A');
      } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out += static_cast<char>(c);
      } else if (c == '(' || c == '[') {
        // An aside such as «(CRLN)» or «(antes …)» is not part of the name.
        const size_t close = closingBracket(name, i);
        if (close != std::string_view::npos) {
          space();
          i = close + 1;
          continue;
        }
        space();
      } else if (c == '.' ? strayPeriod(name, i) : c != '\'' && c != '`') {
        space();
      }
      ++i;
      continue;
    }
    // Two-byte letters (all of Spanish) decoded here; the rest by the general decoder.
    base::Rune r{0, 0};
    if (c >= 0xC2 && c < 0xE0 && i + 1 < name.size() &&
        (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
      r = {static_cast<char32_t>(((c & 0x1F) << 6) | (name[i + 1] & 0x3F)), 2};
    } else {
      r = base::decodeRune(name, i);
    }
    i += r.len;
    if (r.cp == 0x2019 || r.cp == 0xB4) continue;  // typographic apostrophe, acute accent
    if (r.cp < kFoldTableEnd && !fold[r.cp].empty()) {
      out += fold[r.cp];
    } else if (base::isLetter(r.cp) || base::isDigit(r.cp)) {
      base::appendRune(out, base::upperRune(r.cp));
    } else if (!base::isMark(r.cp)) {
      space();
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// OCR reads O, I and S as 0, 1 and 5 inside names.
void repairWord(std::string& w) {
  if (!std::any_of(w.begin(), w.end(), [](char c) { return c < '0' || c > '9'; })) return;
  for (char& c : w) {
    if (c == '0') c = 'O';
    if (c == '1') c = 'I';
    if (c == '5') c = 'S';
  }
}

// Every ending of a legal form, so that a name whose last word could not end one (nearly
// every person's) is passed over at once.
const std::unordered_set<std::string, StringHash, std::equal_to<>>& legalFormEndings() {
  static const auto endings = [] {
    std::unordered_set<std::string, StringHash, std::equal_to<>> e;
    for (const auto& f : legalForms()) {
      for (size_t i = 0; i < f.size(); ++i) e.insert(f.substr(i));
    }
    return e;
  }();
  return endings;
}

void dropLegalForm(std::vector<std::string>& words) {
  const auto& forms = legalForms();
  std::string tail;
  while (words.size() > 1 && legalFormEndings().count(words.back()) != 0) {
    tail.clear();
    const size_t most = std::min<size_t>(words.size() - 1, 10);
    size_t cut = 0;
    for (size_t k = 1; k <= most; ++k) {
      tail.insert(0, words[words.size() - k]);
      if (legalFormEndings().count(tail) == 0) break;
      if (forms.count(tail) != 0) cut = k;
    }
    if (cut == 0) return;
    words.resize(words.size() - cut);
  }
}

}  // namespace

void nameWordsInOrder(std::string_view name, std::vector<std::string>& out) {
  out.clear();
  const std::string flat = foldName(name);
  for (size_t i = 0; i < flat.size();) {
    size_t j = flat.find(' ', i);
    if (j == std::string::npos) j = flat.size();
    out.emplace_back(flat, i, j - i);
    repairWord(out.back());
    i = j + 1;
  }
  dropLegalForm(out);
  if (out.size() > 1 && isTitle(out.front())) out.erase(out.begin());
  if (std::any_of(out.begin(), out.end(), [](const std::string& w) { return !isParticle(w); })) {
    out.erase(
        std::remove_if(out.begin(), out.end(), [](const std::string& w) { return isParticle(w); }),
        out.end());
  }
}

void nameWords(std::string_view name, std::vector<std::string>& out) {
  nameWordsInOrder(name, out);
  std::sort(out.begin(), out.end());
}

bool oneEditApart(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() < kFuzzyMinLength || a.size() - b.size() > 1 || b.size() + 1 < kFuzzyMinLength) {
    return false;
  }
  size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (a.size() != b.size()) {
    return a.substr(i + 1) == b.substr(i) ||  // one letter more
           (a.substr(i, 2) == "RN" && b[i] == 'M' && a.substr(i + 2) == b.substr(i + 1));  // OCR
  }
  if (i == a.size()) return false;                      // the same word
  if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one letter changed
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);  // two neighbours swapped
}

NameFit fitNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return NameFit::None;
  std::array<std::string_view, 3> ua, ub;
  size_t na = 0, nb = 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      if (na == ua.size()) return NameFit::None;
      ua[na++] = a[i++];
    } else if (i == a.size() || b[j] < a[i]) {
      if (nb == ub.size()) return NameFit::None;
      ub[nb++] = b[j++];
    } else {
      ++i, ++j;
    }
  }
  if (na == 0 && nb == 0) return NameFit::Strict;
  const bool roomForMissing = std::min(a.size(), b.size()) >= 2;
  if (na + nb == 1) return roomForMissing ? NameFit::Loose : NameFit::None;
  if (na == 1 && nb == 1) return oneEditApart(ua[0], ub[0]) ? NameFit::Loose : NameFit::None;
  if (!roomForMissing || na + nb != 3 || na == 0 || nb == 0) return NameFit::None;
  // One word spelt differently and one missing on the longer side.
  const std::string_view single = na == 1 ? ua[0] : ub[0];
  const auto& pair = na == 1 ? ub : ua;
  return oneEditApart(single, pair[0]) || oneEditApart(single, pair[1]) ? NameFit::Loose
                                                                        : NameFit::None;
}

namespace {

std::string keyForm(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xC3 && i + 1 < s.size() && (s[i + 1] == '\x91' || s[i + 1] == '\xB1')) {
      out += 'N';  // Ñ: core systems often have no such letter
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '&') {
      out += static_cast<char>(c);
    } else if (c != ' ' && c != '-' && c != '.' && c != '_' && c != '/' && c != '\t') {
      return "";
    }
  }
  return out;
}

// Name letters, then a date YYMMDD whose month and day can be.
bool lettersThenDigits(std::string_view s, size_t letters) {
  for (size_t i = 0; i < letters; ++i) {
    if (!((s[i] >= 'A' && s[i] <= 'Z') || s[i] == '&')) return false;
  }
  for (size_t i = letters; i < letters + 6; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  const int month = (s[letters + 2] - '0') * 10 + (s[letters + 3] - '0');
  const int day = (s[letters + 4] - '0') * 10 + (s[letters + 5] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

std::string rfcForm(std::string_view s) {
  std::string k = keyForm(s);
  // The tax authority's generic RFCs for the public and for foreigners name nobody.
  if (k.starts_with("XAXX010101") || k.starts_with("XEXX010101")) return "";
  const bool ok = (k.size() == 13 && lettersThenDigits(k, 4)) ||
                  (k.size() == 12 && lettersThenDigits(k, 3)) ||
                  (k.size() == 10 && lettersThenDigits(k, 4));
  return ok ? k : "";
}

std::string curpForm(std::string_view s) {
  std::string k = keyForm(s);
  return k.size() == 18 && lettersThenDigits(k, 4) && k.find('&') == std::string::npos ? k : "";
}

RfcAgree compareRfc(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return {Agree::Absent, false};
  if (a.size() == b.size()) return {a == b ? Agree::Same : Agree::Differ, a.size() == 10};
  if (std::min(a.size(), b.size()) == 10 && std::max(a.size(), b.size()) == 13) {
    return {a.substr(0, 10) == b.substr(0, 10) ? Agree::Same : Agree::Differ, true};
  }
  return {Agree::Differ, false};
}

}  // namespace orvelo::screening
