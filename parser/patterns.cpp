/*
 * Keeps the parser's regular expressions as a table of text, compiles them into RE2 objects on
 * first use and searches with them. The enum Pat is the index into both the table and the compiled
 * array, so a pattern added to one has to be added at the same place in the other. Searching rests
 * on matchAt, which fills a Match from one RE2 call; findFirst calls it once, findAll repeats it
 * from a moving position, and replaceAll rebuilds a text around what findAll returns. The views in
 * a Match point into the searched text, so that text must outlive them and stay unchanged.
 */
#include "parser/patterns.hpp"

#include <array>
#include <memory>

#include "base/text.hpp"
#include "parser/internal.hpp"

namespace orvelo::parser {

namespace {

struct Source {
  const char* name;
  const char* text;
};

// In the order of Pat.
constexpr std::array<Source, static_cast<size_t>(Pat::kCount)> kSources{{
    {"reOficioNumber",
     R"(OFICIO\s*(?:N[O0°º]|NUM|NUMERO)?\s*\.?\s*[:.]?\s*([0-9]\s?[0-9]{2})\s*[/|]\s*([A-Z]|[^\s/]{1,3}?)\s*[/|]?\s*([0-9OIL](?:\s?[0-9OIL]){2,4})\s*[/|]\s*(20[0-9]{2}))"},
    {"reFileNumber", R"(\b(1[01][0-9])[-_ /]+([A-Z])[-_ /]+([0-9]{3,5})[-_ /]+(20[0-9]{2}))"},
    {"reLooseNumber",
     R"(\b(1[01][0-9])\s*[/|]\s*([A-Z0-9])\s*[/|]\s*([0-9OIL](?:\s?[0-9OIL]){2,4})\s*[/|]\s*(20[0-9]{2})\b)"},
    {"reCityDate",
     R"(CIUDAD\s+DE\s+MEXIC[O0]\S{0,2}\s*[,.]?\s*A\s+([0-9OIL]{1,2})\s+DE\s+([A-Z]+)\s+DE\s+(20[0-9]{2}))"},
    {"reAgreement", R"(ACUERDO\s+([0-9]{1,4}\s*/\s*20[0-9]{2}))"},
    {"reEliminationRFC",
     R"(ES[-*'_.\s]+PROCEDENTE[-*'_.\s]+LA[-*'_.\s]+ELIMINACION[-*'_.\s]+(?:DE[-*'_.\s]+LA[-*'_.\s]+LISTA[-*'_.\s]+DE[-*'_.\s]+PERSONAS[-*'_.\s]+BLOQUEADAS\s+)?DE\s+(.{3,160}?)\s*[,;]?\s*CON\s+R\s*\.?\s*F\s*\.?\s*C\s*\.?\s*[,.:]?\s*([A-Z0-9&Ñ]{11,14}))"},
    {"reElimination",
     R"(ES[-*'_.\s]+PROCEDENTE[-*'_.\s]+LA[-*'_.\s]+ELIMINACION[-*'_.\s]+(?:DE[-*'_.\s]+LA[-*'_.\s]+LISTA[-*'_.\s]+DE[-*'_.\s]+PERSONAS[-*'_.\s]+BLOQUEADAS\s+)?DE\s+(.{3,160}?)\s*[,;]?\s*(?:DE\s+LA\s+LISTA|POR\s+LO\s+QUE|;))"},
    {"reProcedure", R"(PROCEDIMIENTO\s+ADMINISTRATIVO\s+([0-9]{1,5}\s*/\s*20[0-9]{2}))"},
    {"reInclusion", R"(INCLUSION\s+DE\s+(.{4,90}?)\s+A\s+LA\s+LISTA)"},
    {"reResolution", R"(RESOLUCION\s+([0-9]{3,4}\s*\(\s*[0-9]{4}\s*\)))"},
    {"reNotApplicable", R"(NO\s+SERA\s+APLICABLE\s+RESPECTO\s+DE\s+(.{4,120}?)\s*,)"},
    {"rePersonIncluded",
     R"(EN\s+(?:LOS\s+CASOS\s+EN\s+)?QUE\s+LA\s+PERSONA\s+(.{4,160}?)\s*,\s*INCLUID)"},
    {"reAliasMarker",
     R"(\(\s*A\s*\)|\bALIAS\b\s*[:.]?|\bA\s*\.\s*K\s*\.\s*A\b\.?|\bAKA\b|TAMBIEN\s+CONOCID[OA]S?\s+COMO|\bCONOCID[OA]S?\s+COMO)"},
    {"reTableHeader",
     R"(^(PERSONAS?|NOMBRES?|DENOMINACION|RAZON SOCIAL|PERSONA MORAL|PERSONA FISICA)\b[A-Z .,/()]{0,40}$)"},
    {"reToken", R"([A-Z0-9&Ñ]+)"},
    {"reDate", R"(\b([0-3]?[0-9])[/-]([01]?[0-9])[/-]((?:19|20)[0-9]{2})\b)"},
    {"reOCRSymbolToken", R"([A-ZÑ&0-9]{3,}[\])(\[|!][A-ZÑ&0-9]+)"},
    {"reCompanyForm",
     R"(\bS\.?\s*A\.?\s*P?\.?\s*I?\.?\s*(DE\s+C\.?\s*V\.?)?\b|\bS\.?\s*DE\s*R\.?\s*L\b|\bS\.?\s*P\.?\s*R\.?\b|\bS\.?\s*C\.?\s*$|\bA\.?\s*C\.?\s*$|\bS\.?\s*A\.?\s*S\.?\b)"},
    {"reCompanyWord",
     R"(SERVICIOS|GRUPO|COMERCIALIZADORA|COMERCIAL|CONSTRUC|INMOBILIARI|IMPORTA|EXPORTA|DISTRIBUI|ADMINISTRA|CORPORA|INDUSTRI|TRANSPORT|PROYECTOS|DESARROLL|CONSULTOR|SOLUCIONES|ASOCIAD|INVERSION|INTERNACIONAL|LOGISTIC|SISTEMAS|TECNOLOG|ALIMENTOS|AGRICOLA|PRODUCTOS|EMPRESA|COMPAÑIA|CIA\b|FUNDACION|ASOCIACION)"},
    {"reCURP",
     R"(^[A-Z][AEIOUX][A-Z]{2}[0-9]{6}[HMX](AS|BC|BS|CC|CL|CM|CS|CH|DF|DG|GT|GR|HG|JC|MC|MN|MS|NT|NL|OC|PL|QT|QR|SP|SL|SR|TC|TS|TL|VZ|YN|ZS|NE)[B-DF-HJ-NP-TV-ZÑ]{3}[A-Z0-9][0-9]$)"},
    {"reBullet", R"(^\s*[A-Z]\s*\)\s*)"},
    {"reTrailingAcronym", R"(\(\s*([A-Z]{2,8})\s*\)\s*\.?\s*$)"},
    // The place-and-date line as OCR leaves it: the word «a» lost or read as a dash, stray
    // marks between the words, a letter of CIUDAD misread, the month broken by a blank.
    {"reLooseCityDate",
     R"(\bDE[^A-Z0-9]{1,4}MEX[IL1]C[O0Q][^A-Z0-9]{0,6}(?:A\b[^A-Z0-9]{0,4})?\b([0-9OILSZB]{1,2})[^A-Z0-9]{1,4}DE[^A-Z0-9]{1,4}([A-Z]+(?:\s[A-Z]+)?)[^A-Z0-9]{1,4}DE[^A-Z0-9]{1,4}([2Z][0O][0-9OILSZB]{2})\b)"},
    // Keys and a birth date written in the sentence that names a person; the tax key's
    // label also as the letters misprint it (RFG).
    {"reProseRFC", R"(\bR\s*\.?\s*F\s*\.?\s*[CG]\b\s*\.?\s*[,.:]?\s*([A-Z0-9&Ñ]{11,14})\b)"},
    {"reProseCURP", R"(\bCURP\b\s*[,.:]?\s*([A-Z0-9]{17,19})\b)"},
    {"reProseBirth",
     R"((?:NACID[OA]\s+EL|FECHA\s+DE\s+NACIMIENTO)\s*[,.:]?\s*(?:EL\s+)?([0-3]?[0-9])\s+DE\s+([A-Z]+)\s+DE\s+((?:19|20)[0-9]{2})\b)"},
}};

// The compiled patterns, where slot i belongs to entry i of kSources. RE2 objects can be neither
// copied nor moved, hence the pointers.
struct Compiled {
  std::array<std::unique_ptr<RE2>, kSources.size()> re;
  Compiled() {
    RE2::Options opt;
    // With logging off, a pattern that does not compile raises no message here; patternChecks is
    // where ok() and error() can be read.
    opt.set_log_errors(false);
    for (size_t i = 0; i < kSources.size(); ++i) {
      re[i] = std::make_unique<RE2>(kSources[i].text, opt);
    }
  }
};

// The function-local static is built on the first call, once even if several threads arrive
// together, and then serves every later search.
const Compiled& compiled() {
  static const Compiled c;
  return c;
}

}  // namespace

// Pat::kCount is the size of the table and not a pattern, so it must not be passed here or to
// patName.
const RE2& re(Pat p) { return *compiled().re[static_cast<size_t>(p)]; }
const char* patName(Pat p) { return kSources[static_cast<size_t>(p)].name; }

// Compiles the table if nothing has done so yet, then gives one entry per pattern in table order,
// including those that compiled well.
std::vector<PatternCheck> patternChecks() {
  std::vector<PatternCheck> out;
  for (size_t i = 0; i < kSources.size(); ++i) {
    const RE2& r = *compiled().re[i];
    out.push_back({kSources[i].name, r.ok(), r.error()});
  }
  return out;
}

namespace {
// Finds the leftmost match at or after pos. RE2 gets the whole text with a start offset instead of
// a substring, so that ^ and \b still see what stands in front of pos. On a miss it returns before
// touching m.
bool matchAt(const RE2& r, std::string_view text, size_t pos, Match* m) {
  // Slot 0 is for the whole match, hence one more than the number of groups.
  int n = 1 + r.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> g(static_cast<size_t>(n));
  re2::StringPiece sp(text.data(), text.size());
  if (!r.Match(sp, pos, text.size(), RE2::UNANCHORED, g.data(), n)) return false;
  m->g.clear();
  for (const auto& piece : g) {
    // RE2 marks a group that took no part with a null pointer; it becomes an empty view, so group
    // numbers stay in step with the pattern.
    if (piece.data() == nullptr) {
      m->g.emplace_back();
    } else {
      m->g.emplace_back(piece.data(), piece.size());
    }
  }
  // g[0] points into text, so the pointer difference is the byte offset from the start of text,
  // not from pos.
  m->begin = static_cast<size_t>(g[0].data() - text.data());
  m->end = m->begin + g[0].size();
  return true;
}
}  // namespace

bool findFirst(const RE2& r, std::string_view text, Match* m) { return matchAt(r, text, 0, m); }

// Asking for no groups spares RE2 the work of locating the match, which makes this the cheaper
// call when only yes or no matters.
bool contains(const RE2& r, std::string_view text) {
  return r.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                 nullptr, 0);
}

std::vector<Match> findAll(const RE2& r, std::string_view text, size_t limit) {
  std::vector<Match> out;
  size_t pos = 0;
  // No offset equals SIZE_MAX, so an empty match at the very start still counts.
  size_t prevEnd = SIZE_MAX;
  Match m;
  // pos may equal text.size(), because a pattern can match the empty string at the end.
  while (out.size() < limit && pos <= text.size() && matchAt(r, text, pos, &m)) {
    if (m.begin == m.end) {
      // An empty match right where the last one ended does not count; step one character.
      size_t step = m.begin < text.size() ? base::decodeRune(text, m.begin).len : 1;
      // With x* over "ax", the empty match at 0 is kept and \"x\" at 1 to 2 is kept, but the empty
      // match at 2 touches the end of \"x\" and is dropped. Stepping by a whole character keeps
      // pos off the middle of a UTF-8 sequence.
      if (m.begin != prevEnd) out.push_back(m);
      pos = m.begin + step;
    } else {
      out.push_back(m);
      pos = m.end;
    }
    prevEnd = m.end;
  }
  return out;
}

// The matches are all found in the original text first, so what f returns is not searched again. f
// sees the whole match and not its groups.
std::string replaceAll(const RE2& r, std::string_view text,
                       const std::function<std::string(std::string_view)>& f) {
  std::string out;
  size_t last = 0;
  for (const Match& m : findAll(r, text)) {
    out.append(text.substr(last, m.begin - last));
    out += f(m.g[0]);
    last = m.end;
  }
  out.append(text.substr(last));
  return out;
}

}  // namespace orvelo::parser
