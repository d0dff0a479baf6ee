// ParseOficio: what kind of letter a text is, and the records it names.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/parser.hpp"
#include "parser/patterns.hpp"

namespace orvelo::parser {

namespace {

// A real letter names a handful of persons in its prose; a text with more matches than this
// is not a letter, and stopping there keeps a hostile text from costing minutes.
constexpr size_t kMaxProseMatches = 200;

// Every table section also ends at the letter's closing: when the scan breaks the marker
// that should have ended it («DE ACUERDO TON»), the signature block is no table.
const Markers kCommonStops{"DE ACUERDO CON", "PAGINA 1",       "=====PAGE",
                           "PRIMERO",        "CONSTITUYENTES", "ATENTAMENTE"};
const Markers kResumptionStops{"PAGINA 1",       "=====PAGE",       "DE ACUERDO CON",
                               "CONSTITUYENTES", kSignerName.given, "ATENTAMENTE"};
const Markers kUIFFallbackStops{"B) REANUDAR", "REANUDAR DE FORMA", "PAGINA", "=====PAGE",
                                "ATENTAMENTE"};
const Markers kUNStops{"DERIVADO DE", "IDENTIFICAR AL CLIENTE", "PAGINA", "=====PAGE"};
const Markers kInclusionStops{"PAGINA 1", "=====PAGE", "CONSTITUYENTES", "ATENTAMENTE"};

std::string noSpaces(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

bool has(std::string_view b, std::string_view phrase) {
  return b.find(phrase) != std::string_view::npos;
}

Lines splitLines(std::string_view text) {
  Lines lines;
  std::string cur;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  lines.push_back(std::move(cur));
  return lines;
}

enum class Kind {
  ResolutionRemoval,
  Removal,
  Resumption,
  Revocation,
  NotApplicable,
  SecurityCouncil,
  Inclusion,
  Unknown
};

// A phrase as a scan leaves it in the folded letter: any run of a few marks or blanks
// between its words («ES-PROCEDENTE», «ACTOS OPERACIONES»), and a word of one letter lost
// or its O read as a zero («OPERACIONES 0 SERVICIOS», «OPERACIONES SERVICIOS»): a word
// that small is the first a scan drops.
std::string phrasePattern(std::string_view phrase) {
  constexpr std::string_view kGap = "[^A-Z0-9]{1,4}";
  std::string out;
  auto words = base::fields(phrase);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w(base::trimRunes(words[i], U",."));
    bool last = i + 1 == words.size();
    if (w.size() == 1 && i > 0 && !last) {
      out += concat({"(?:", w == "O" ? "[O0]" : w, kGap, ")?"});
      continue;
    }
    out += RE2::QuoteMeta(w);
    if (!last) out += kGap;
  }
  return out;
}

enum class Phrase {
  Resolution,
  Removal,
  Resumption,
  Revoked,
  Provisional,
  NotApplicableTo,
  SecurityCouncil,
  UnitedNations,
  NotApplicable,
  Name,
  ListUpdate,
  IdentifyCustomer,
  kCount
};

bool hasPhrase(std::string_view b, Phrase p) {
  static constexpr std::string_view kPhrases[] = {"ES PROCEDENTE LA ELIMINACION",
                                                  "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS",
                                                  "REANUDAR ACTOS, OPERACIONES O SERVICIOS",
                                                  "SE DEJA SIN EFECTOS",
                                                  "PROVISIONALMENTE",
                                                  "NO SERA APLICABLE RESPECTO DE",
                                                  "CONSEJO DE SEGURIDAD",
                                                  "NACIONES UNIDAS",
                                                  "NO SERA APLICABLE",
                                                  "NOMBRE",
                                                  "ACTUALIZACION DE LA LISTA",
                                                  "IDENTIFICAR AL CLIENTE"};
  static_assert(std::size(kPhrases) == static_cast<size_t>(Phrase::kCount));
  static const auto compiled = [] {
    std::vector<std::unique_ptr<RE2>> out;
    for (std::string_view phrase : kPhrases)
      out.push_back(std::make_unique<RE2>(phrasePattern(phrase)));
    return out;
  }();
  return contains(*compiled[static_cast<size_t>(p)], b);
}

Kind kindOf(std::string_view b) {
  if (hasPhrase(b, Phrase::Resolution)) return Kind::ResolutionRemoval;
  if (hasPhrase(b, Phrase::Removal)) return Kind::Removal;
  if (hasPhrase(b, Phrase::Resumption)) return Kind::Resumption;
  if (hasPhrase(b, Phrase::Revoked) && hasPhrase(b, Phrase::Provisional)) return Kind::Revocation;
  if (hasPhrase(b, Phrase::NotApplicableTo)) return Kind::NotApplicable;
  if (hasPhrase(b, Phrase::SecurityCouncil) && hasPhrase(b, Phrase::UnitedNations) &&
      !hasPhrase(b, Phrase::NotApplicable))
    return Kind::SecurityCouncil;
  if (hasPhrase(b, Phrase::Name) &&
      (hasPhrase(b, Phrase::ListUpdate) || hasPhrase(b, Phrase::IdentifyCustomer)))
    return Kind::Inclusion;
  return Kind::Unknown;
}

// The folded letter with every character that is no letter, digit or blank taken out, and
// the blanks collapsed again.
std::string withoutMarks(std::string_view b) {
  std::string out;
  for (size_t i = 0; i < b.size();) {
    base::Rune r = base::decodeRune(b, i);
    bool keep = base::isLetter(r.cp) || base::isDigit(r.cp);
    if (keep) {
      out.append(b.substr(i, r.len));
    } else if (r.cp == U' ' && !out.empty() && out.back() != ' ') {
      out += ' ';
    }
    i += r.len;
  }
  return out;
}

// Keys a reader of the text changed from what the recogniser read, as the notes keyReadAs
// wrote beside them say; the text comes back without the notes.
std::string takeKeyNotes(std::string_view text, std::set<std::string>& changed) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(kKeyNoteOpen, from)) != std::string_view::npos;) {
    size_t close = text.find(kKeyNoteClose, at);
    size_t eol = text.find('\n', at);
    if (close == std::string_view::npos || close > eol) {
      out.append(text.substr(from, at + kKeyNoteOpen.size() - from));
      from = at + kKeyNoteOpen.size();
      continue;
    }
    size_t end = at;
    if (end > from && text[end - 1] == ' ') --end;
    out.append(text.substr(from, end - from));
    // The word in front of the note is the key, with the punctuation around it.
    size_t word = out.find_last_of(" \t\n");
    std::string key = fold(std::string_view(out).substr(word == std::string::npos ? 0 : word + 1));
    for (const Match& t : findAll(re(Pat::Token), key)) changed.insert(std::string(t.g[0]));
    from = close + kKeyNoteClose.size();
  }
  out.append(text.substr(from));
  return out;
}

// Whether key stands in the folded letter as a whole word, as the reader wrote it.
bool writtenAsIs(std::string_view b, std::string_view key) {
  auto keyChar = [](std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    return std::isalnum(c) || c == '&' || c >= 0x80;
  };
  for (size_t at = b.find(key); at != std::string_view::npos; at = b.find(key, at + 1)) {
    bool before = at > 0 && keyChar(b, at - 1);
    bool after = at + key.size() < b.size() && keyChar(b, at + key.size());
    if (!before && !after) return true;
  }
  return false;
}

// A key the officer may not trust as it stands: it fails its own rules or its check
// character, or it is not what the letter's text shows (the parser or the reader of the
// text changed it).
bool doubtfulKey(std::string_view key, bool valid, std::string_view b,
                 const std::set<std::string>& changed) {
  return !valid || !keyCheckPasses(key) || !writtenAsIs(b, key) ||
         changed.contains(std::string(key));
}

struct Letter {
  std::string FechaOficio, Oficio, Acuerdo;
};

std::string letterNumber(std::string_view b, const std::vector<std::string>& hints) {
  std::optional<Match> file;
  std::string hint;
  if (!hints.empty()) {
    hint = base::toUpper(hints[0]);
    Match m;
    if (findFirst(re(Pat::FileNumber), hint, &m)) file = m;
  }
  Match m;
  if (findFirst(re(Pat::OficioNumber), b, &m)) {
    std::string_view l = m.g[2];
    std::string s = digitsFix(noSpaces(m.g[3]));
    std::string_view letter;
    if (l.size() == 1 && l[0] >= 'A' && l[0] <= 'Z') {
      letter = l;
    } else if (file && s == file->g[3]) {
      letter = file->g[2];
    } else {
      letter = has(b, "CONTENCIOSO") ? "K" : "G";
    }
    return fmt::format("{}/{}/{}/{}", noSpaces(m.g[1]), letter, s, m.g[4]);
  }
  if (file) return fmt::format("{}/{}/{}/{}", file->g[1], file->g[2], file->g[3], file->g[4]);
  std::string_view cut = b;
  size_t p = b.find("PRESENTE");
  if (p != std::string_view::npos && p > 0) cut = b.substr(0, p);
  if (findFirst(re(Pat::LooseNumber), cut, &m)) {
    // A digit for the kind letter is a misread one (a G read as 6), as after OFICIO.
    std::string_view letter = m.g[2];
    if (letter[0] >= '0' && letter[0] <= '9') letter = has(b, "CONTENCIOSO") ? "K" : "G";
    return fmt::format("{}/{}/{}/{}", m.g[1], letter, digitsFix(noSpaces(m.g[3])), m.g[4]);
  }
  return "";
}

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
      diag = up;
    }
  }
  return row[b.size()];
}

// The number of a month name one misread letter away from exactly one month and two or
// more from every other (JUNIO and JULIO are one apart, so neither is guessed); empty
// otherwise.
std::string nearMonth(std::string_view word) {
  auto exact = monthNumbers().find(word);
  if (exact != monthNumbers().end()) return exact->second;
  std::string found;
  int near = 0;
  for (const auto& [name, number] : monthNumbers()) {
    size_t d = editDistance(word, name);
    if (d == 1) found = number;
    near += d <= 2;
  }
  return near == 1 ? found : "";
}

std::string letterDate(std::string_view b) {
  Match m;
  if (findFirst(re(Pat::CityDate), b, &m)) {
    auto month = monthNumbers().find(m.g[2]);
    if (month != monthNumbers().end())
      return fmt::format("{}/{}/{}", base::padLeft(digitsFix(m.g[1]), 2), month->second, m.g[3]);
  }
  // The line as a scan leaves it: the same date, read through a lost «a», stray marks,
  // letters read for digits and one misread letter of the month.
  if (!findFirst(re(Pat::LooseCityDate), b, &m)) return "";
  std::string month = nearMonth(noSpaces(m.g[2]));
  std::string day = digitsFix(m.g[1]);
  if (month.empty() || std::stoi(day) < 1 || std::stoi(day) > 31) return "";
  return fmt::format("{}/{}/{}", base::padLeft(day, 2), month, digitsFix(m.g[3]));
}

// The name a removal sentence gives, without the list's name in front of it: when a scan
// breaks the «DE» after the list's name («BLOQUEADAS BE HUGO RAMOS»), the sentence's
// pattern takes the list's name for part of the person's.
std::string_view afterListName(std::string_view group) {
  constexpr std::string_view kList = "PERSONAS BLOQUEADAS ";
  size_t at = group.find(kList);
  if (at == std::string_view::npos) return group;
  std::string_view rest = group.substr(at + kList.size());
  size_t blank = rest.find(' ');
  if (blank != std::string_view::npos && blank <= 2) rest.remove_prefix(blank + 1);
  return rest;
}

// The text with the OCR symbols inside key-like tokens repaired as a table line's are, but
// without the repair marker: a key taken from it that differs from the letter's text is
// flagged when the record is finished.
std::string withoutKeySymbols(std::string_view text) {
  return replaceAll(re(Pat::OCRSymbolToken), text, [](std::string_view t) {
    std::string fixed = fixRFCSymbols(t);
    std::erase(fixed, kRepairMarker);
    return fixed;
  });
}

// The record of a name found in the letter's prose.
Record proseRecord(const FoldedText& ft, std::string_view group) {
  NameAlias na = splitAlias(ft.title(group));
  Record r;
  r.Nombre = cleanName(na.name);
  r.Alias = na.alias;
  return r;
}

// The fields the sentence naming a person gives beside the name: keys and a birth date in
// running prose («…, con RFC …, CURP … y fecha de nacimiento 14 de julio de 2000»). Only
// the fields still empty are filled, and only from the words before the next person's
// sentence, so a value never goes to a neighbour.
void proseDetails(Record& r, std::string_view words) {
  constexpr size_t kReach = 240;
  // A key with a bracket or bar read for one of its characters is read as a table's is.
  const std::string after = withoutKeySymbols(words.substr(0, kReach));
  Match m;
  if (r.RFC.empty() && findFirst(re(Pat::ProseRFC), after, &m)) r.RFC = normRFC(m.g[1]).text;
  if (r.CURP.empty() && findFirst(re(Pat::ProseCURP), after, &m)) r.CURP = normCURP(m.g[1]).text;
  if (r.FechaNac.empty() && findFirst(re(Pat::ProseBirth), after, &m)) {
    auto month = monthNumbers().find(m.g[2]);
    if (month != monthNumbers().end())
      r.FechaNac = fmt::format("{}/{}/{}", base::padLeft(m.g[1], 2), month->second, m.g[3]);
  }
}

// One record per sentence naming a person, with what the sentence says beside the name.
void addProse(std::vector<Record>& out, std::string_view b, const std::vector<Match>& found,
              const std::function<Record(const Match&)>& record) {
  for (size_t i = 0; i < found.size(); ++i) {
    Record r = record(found[i]);
    size_t end = i + 1 < found.size() ? found[i + 1].begin : b.size();
    proseDetails(r, b.substr(found[i].end, end - found[i].end));
    out.push_back(r);
  }
}

std::vector<Record> proseRecords(const FoldedText& ft, std::string_view b, Pat p) {
  std::vector<Record> out;
  addProse(out, b, findAll(re(p), b, kMaxProseMatches),
           [&](const Match& m) { return proseRecord(ft, afterListName(m.g[1])); });
  return out;
}

// Kind 7: the table's names checked against the names the prose gives.
void reconcileProse(std::vector<Record>& records, const FoldedText& ft, std::string_view b) {
  std::vector<std::string> names;
  for (const Match& m : findAll(re(Pat::PersonIncluded), b, kMaxProseMatches)) {
    names.push_back(proseRecord(ft, m.g[1]).Nombre);
  }
  if (records.empty()) {
    std::vector<std::string> seen;
    for (const auto& n : names) {
      if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
      seen.push_back(n);
      Record r;
      r.Nombre = n;
      r.Revisar = "Nombre tomado del texto (no de la tabla)";
      records.push_back(r);
    }
    return;
  }
  if (records.size() != 1 || names.empty()) return;
  Record& r = records[0];
  const std::string& t = names[0];
  std::string fr = fold(r.Nombre), fn = fold(t);
  if (r.Nombre.empty()) {
    r.Nombre = t;
  } else if (fr != fn && fr.ends_with(concat({" ", fn}))) {
    r.Nombre = t;
  } else if (similarity(fr, fn) < 0.6 && fn.size() + 3 >= fr.size()) {
    r.Nombre = t;
  }
}

// The six date digits of a person's key (13-character RFC, CURP), or empty.
std::string keyDate(std::string_view key, size_t letters) {
  std::u32string k = base::toRunes(key);
  if (k.size() != 13 && k.size() != 18) return "";
  return base::fromRunes(std::u32string_view(k).substr(letters, 6));
}

// A birth date DD/MM/YYYY as a key writes it, YYMMDD; empty for any other text.
std::string printedDate(std::string_view d) {
  if (d.size() != 10 || d[2] != '/' || d[5] != '/') return "";
  return concat({d.substr(8, 2), d.substr(3, 2), d.substr(0, 2)});
}

std::string collapseTrimmedUpper(std::string_view s) {
  return base::toUpper(base::trimRunes(collapseBlanks(s), U" ,.;:"));
}

}  // namespace

bool namesCompany(std::string_view text) { return contains(re(Pat::CompanyForm), fold(text)); }

std::vector<Record> ParseOficio(std::string_view input, const std::vector<std::string>& hints) {
  // Bad bytes read as U+FFFD from here on, so every pattern sees valid UTF-8 and the records
  // carry no broken characters into the extracts.
  std::set<std::string> changedKeys;
  const std::string text = takeKeyNotes(base::toValidUTF8(input), changedKeys);
  const Lines lines = splitLines(text);
  const std::string b = collapseBlanks(fold(text));
  std::optional<FoldedText> folded;
  auto ft = [&]() -> const FoldedText& {
    if (!folded) folded.emplace(text);
    return *folded;
  };

  Letter letter{letterDate(b), letterNumber(b, hints), ""};
  Match m;
  if (findFirst(re(Pat::Agreement), b, &m)) letter.Acuerdo = noSpaces(m.g[1]);

  std::string accion, detalle;
  std::vector<Record> records;
  Kind kind = kindOf(b);
  // A stray mark inside a phrase (a speck read as a bracket) hides the kind; the phrases
  // are looked for again with the marks taken out, only when none was found as written.
  if (kind == Kind::Unknown) kind = kindOf(withoutMarks(b));
  if (kind == Kind::ResolutionRemoval) {
    accion = "Quitar";
    detalle = "Eliminación de la Lista por resolución de la UIF (reanudar operaciones)";
    if (findFirst(re(Pat::Procedure), b, &m)) {
      detalle += concat({"; Procedimiento Administrativo ", noSpaces(m.g[1])});
    }
    auto withRFC = [&](std::string_view in) {
      addProse(records, in, findAll(re(Pat::EliminationRFC), in, kMaxProseMatches),
               [&](const Match& e) {
                 Record r = proseRecord(ft(), afterListName(e.g[1]));
                 Repaired rfc = normRFC(e.g[2]);
                 r.RFC = rfc.text;
                 if (!rfc.valid) r.Revisar = "RFC dudoso (OCR)";
                 return r;
               });
    };
    withRFC(b);
    // A key with a bracket or bar read for one of its characters hides the sentence; read
    // it again with such keys repaired as a table's are (the key, not as the text shows it,
    // is flagged below).
    if (records.empty()) withRFC(withoutKeySymbols(b));
    if (records.empty()) records = proseRecords(ft(), b, Pat::Elimination);
    if (records.empty()) records = rowsFrom(sectionHeader(lines, kUIFFallbackStops));
  } else if (kind == Kind::Removal) {
    accion = "Quitar";
    detalle = "Eliminación de la Lista de Personas Bloqueadas";
    records = rowsFrom(section(lines, "BLOQUEADAS A", kCommonStops));
  } else if (kind == Kind::Resumption) {
    accion = "Quitar";
    detalle = "Reanudar operaciones (resolución judicial)";
    if (findFirst(re(Pat::Inclusion), b, &m)) {
      detalle += concat({": afectada indirectamente por la inclusión de ",
                         collapseTrimmedUpper(ft().title(m.g[1]))});
    }
    records = rowsFrom(sectionHeader(lines, kResumptionStops));
  } else if (kind == Kind::Revocation) {
    accion = "Agregar";
    detalle = "Se revoca una eliminación provisional (vuelve a la lista)";
    records = rowsFrom(section(lines, "SIGUIENTE PERSONA", kCommonStops));
  } else if (kind == Kind::NotApplicable) {
    accion = "Quitar";
    detalle = "Aclaración: no aplica el bloqueo a esta persona";
    records = proseRecords(ft(), b, Pat::NotApplicable);
  } else if (kind == Kind::SecurityCouncil) {
    accion = "Agregar";
    std::string suffix;
    if (findFirst(re(Pat::Resolution), b, &m))
      suffix = concat({", resolución ", collapseBlanks(m.g[1])});
    detalle =
        has(b, "SE MODIFICA")
            ? concat({"Modificación en la Lista (Consejo de Seguridad de la ONU", suffix, ")"})
            : concat({"Incorporación por el Consejo de Seguridad de la ONU", suffix});
    records = unRows(sectionHeader(lines, kUNStops));
  } else if (kind == Kind::Inclusion) {
    accion = "Agregar";
    detalle = "Incorporación a la Lista de Personas Bloqueadas";
    records = rowsFrom(section(lines, "NOMBRE", kInclusionStops));
    reconcileProse(records, ft(), b);
  } else {
    Record r;
    r.FechaOficio = letter.FechaOficio;
    r.Oficio = letter.Oficio;
    r.Acuerdo = letter.Acuerdo;
    r.Revisar = "No se reconoció el tipo de oficio";
    return {r};
  }

  if (records.empty()) {
    Record r;
    r.Revisar = "No se encontró el nombre";
    records.push_back(r);
  }

  for (Record& r : records) {
    r.FechaOficio = letter.FechaOficio;
    r.Oficio = letter.Oficio;
    r.Acuerdo = letter.Acuerdo;
    r.Accion = accion;
    r.Detalle = detalle;
    // The OCR repair marker is the parser's own note inside a line; it never reaches a record.
    std::erase(r.Nombre, kRepairMarker);
    std::erase(r.Alias, kRepairMarker);
    r.Nombre = base::toUpper(r.Nombre);
    r.Alias = base::toUpper(r.Alias);
    // A name with a legal form is a company's: a person's 13-character key beside it was
    // misread (a stray character kept), and it carries no birth date.
    bool company = namesCompany(r.Nombre);
    bool personKey = base::runeCount(r.RFC) == 13;
    // The check character cannot see every misread letter (an RFC's third one weighs
    // nothing); the name the key was built from can.
    bool fitsName = company || keyFitsName(r.RFC, r.Nombre);
    // Nor can it see every misread digit of a date (a population key's 9 read as 4); the
    // person's other key and the printed birth date carry the same date.
    std::string rfcDate = personKey ? keyDate(r.RFC, 4) : "";
    std::string curpDate = keyDate(r.CURP, 4);
    std::string printed = printedDate(r.FechaNac);
    bool datesClash = !rfcDate.empty() && !curpDate.empty() && rfcDate != curpDate;
    auto datesOff = [&](const std::string& d) {
      return datesClash || (!d.empty() && !printed.empty() && d != printed);
    };
    if (!r.RFC.empty() && (doubtfulKey(r.RFC, normRFC(r.RFC).valid, b, changedKeys) ||
                           (company && personKey) || !fitsName || datesOff(rfcDate)))
      r.Revisar = joinNote(r.Revisar, "RFC dudoso (OCR)");
    if (!r.CURP.empty() && (doubtfulKey(r.CURP, normCURP(r.CURP).valid, b, changedKeys) ||
                            !keyFitsName(r.CURP, r.Nombre) || datesOff(curpDate)))
      r.Revisar = joinNote(r.Revisar, "CURP dudosa (OCR)");
    // A key that passes its check character tells the name's letters it was built from,
    // also when a misread digit of it was put right.
    if (normCURP(r.CURP).valid && keyCheckPasses(r.CURP))
      r.Nombre = withTildeFromCURP(r.Nombre, r.CURP);
    if (r.FechaNac.empty()) r.FechaNac = birthFromCURP(r.CURP);
    if (r.FechaNac.empty() && !company) r.FechaNac = birthFromRFC(r.RFC);
    std::vector<std::string> notes;
    for (std::string note : {r.Revisar, std::string(r.Nombre.empty() ? "Sin nombre" : ""),
                             std::string(r.FechaOficio.empty() ? "Sin fecha del oficio" : ""),
                             std::string(r.Oficio.empty() ? "Sin número de oficio" : "")}) {
      if (note.empty() || std::find(notes.begin(), notes.end(), note) != notes.end()) continue;
      notes.push_back(note);
    }
    r.Revisar.clear();
    for (size_t i = 0; i < notes.size(); ++i) {
      if (i > 0) r.Revisar += "; ";
      r.Revisar += notes[i];
    }
  }
  return records;
}

}  // namespace orvelo::parser
