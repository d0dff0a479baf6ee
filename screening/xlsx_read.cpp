// XLSX workbooks: the workbook's sheet list and relationships, the shared strings and the
// number formats first, then the sheets one after another until one holds the customer
// table, each streamed a row at a time.
#include <archive_entry.h>

#include <algorithm>
#include <map>

#include "screening/book_read.hpp"

namespace orvelo::screening {

namespace {

using base::Error;

// Asked of attr only for a sheet's id, which points to a relationship; attributes such as the
// relationship's own Id are looked up without it.
constexpr std::string_view kRelNs = "relationships";

// ---- Workbook and its relationships ----

struct BookState : PartState {
  std::vector<std::string> sheetRels;  // r:id of each sheet, in the workbook's order
  // Relationship Id to its Target as written; partPath turns a target into an archive path only
  // when it is used.
  std::map<std::string, std::string> targets;
  // These hold when the relationships part is absent or lists no such type; like any relative
  // target, they resolve under xl/.
  std::string sharedTarget = "sharedStrings.xml", stylesTarget = "styles.xml";
  bool date1904 = false;
};

// Serves both workbook.xml and its relationships, parsed in turn into the same BookState. The
// sheets' ids come from the first and their targets from the second, so forEachXlsxRow can join
// them only after both are read.
void XMLCALL bookStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<BookState*>(user);
  if (!s->enter()) return;
  const std::string_view el = localName(name);
  if (el == "sheet") {
    if (s->sheetRels.size() >= kMaxSheets) {
      return s->fail("el archivo XLSX tiene más hojas de las que el programa admite");
    }
    if (const XML_Char* id = attr(atts, "id", kRelNs)) s->sheetRels.emplace_back(id);
  } else if (el == "workbookPr") {
    const XML_Char* d = attr(atts, "date1904");
    // An XML boolean may be written either way; a missing attribute leaves the 1900 date system.
    s->date1904 = d != nullptr && (std::string_view(d) == "1" || std::string_view(d) == "true");
  } else if (el == "Relationship") {
    const XML_Char* id = attr(atts, "Id");
    const XML_Char* target = attr(atts, "Target");
    const XML_Char* type = attr(atts, "Type");
    if (id == nullptr || target == nullptr) return;
    const std::string_view t = type != nullptr ? type : "";
    // The type is a long URI whose beginning differs between the transitional and strict forms of
    // the format, so only its ending is compared.
    if (t.ends_with("/sharedStrings")) s->sharedTarget = target;
    if (t.ends_with("/styles")) s->stylesTarget = target;
    if (s->targets.size() >= 4 * kMaxSheets) {
      return s->fail("el archivo XLSX tiene más partes de las que el programa admite");
    }
    // emplace keeps the first target when an Id is repeated.
    s->targets.emplace(id, target);
  }
}

void XMLCALL anyEnd(void* user, const XML_Char*) { static_cast<PartState*>(user)->leave(); }

void XMLCALL anyText(void* user, const XML_Char*, int) { static_cast<PartState*>(user)->seen(); }

// ---- Shared strings, kept in one buffer ----

struct SharedState : PartState {
  std::string text;            // every string, one after another
  std::vector<uint32_t> ends;  // where each ends in `text`
  // Lets sharedText measure the current string alone against kMaxCellBytes, although all strings
  // share the buffer.
  size_t start = 0;            // where the current one began
  bool inT = false;
  int phonetic = 0;  // inside a phonetic run, whose text is no part of the cell
};

// A string with mixed formatting has several t elements inside one si. Only si moves `start`, so
// their texts run together into one string.
void XMLCALL sharedStart(void* user, const XML_Char* name, const XML_Char**) {
  auto* s = static_cast<SharedState*>(user);
  if (!s->enter()) return;
  const std::string_view el = localName(name);
  if (el == "si") {
    s->start = s->text.size();
  } else if (el == "rPh") {
    ++s->phonetic;
  } else if (el == "t" && s->phonetic == 0) {
    s->inT = true;
  }
}

void XMLCALL sharedEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<SharedState*>(user);
  s->leave();
  const std::string_view el = localName(name);
  if (el == "si") {
    if (s->ends.size() >= kMaxSharedStrings) {
      return s->fail("el archivo XLSX tiene más textos de los que el programa admite");
    }
    // An empty si is recorded too. Its position in `ends` is the number that cells refer to, so
    // skipping one would shift every later string.
    s->ends.push_back(static_cast<uint32_t>(s->text.size()));
  } else if (el == "rPh") {
    --s->phonetic;
  } else if (el == "t") {
    s->inT = false;
  }
}

void XMLCALL sharedText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<SharedState*>(user);
  s->seen();
  if (!s->inT) return;
  const size_t used = s->text.size() - s->start;
  // The parser may deliver one text in several pieces, so the cap applies to the running length.
  // The inner min keeps the unsigned subtraction from wrapping: once `used` reaches the cap,
  // `take` is 0.
  const size_t take = std::min(kMaxCellBytes - std::min(kMaxCellBytes, used), size_t(len));
  // An overlong string is cut quietly, but passing the limit for all strings together fails the
  // whole read.
  if (s->text.size() + take > kMaxSharedStringBytes) {
    return s->fail("el archivo XLSX tiene más texto del que el programa admite");
  }
  s->text.append(data, take);
}

// ---- Number formats ----

struct StylesState : PartState {
  std::map<int, std::string> codes;  // custom formats by number
  std::vector<int> cellFormat;       // the format number of each cell style
  // xf elements also occur under cellStyleXfs; a cell's s attribute counts only those under
  // cellXfs.
  bool inCellXfs = false;
};

// Reads leading digits and stops at anything else: "12a" gives 12, null or no digits give 0. The
// bound is tested before each digit, so the result stays at or below 9,999,999 and cannot overflow
// an int.
int toNumber(const XML_Char* s) {
  int v = 0;
  for (const XML_Char* p = s; p != nullptr && *p >= '0' && *p <= '9' && v < 1'000'000; ++p) {
    v = v * 10 + (*p - '0');
  }
  return v;
}

void XMLCALL stylesStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<StylesState*>(user);
  if (!s->enter()) return;
  const std::string_view el = localName(name);
  if (el == "cellXfs") {
    s->inCellXfs = true;
  } else if (el == "xf" && s->inCellXfs) {
    if (s->cellFormat.size() >= kMaxStyles) {
      return s->fail("el archivo XLSX tiene más estilos de los que el programa admite");
    }
    // A style without numFmtId is stored as format 0 rather than skipped, to keep later style
    // numbers in step.
    s->cellFormat.push_back(toNumber(attr(atts, "numFmtId")));
  } else if (el == "numFmt") {
    const XML_Char* code = attr(atts, "formatCode");
    if (code == nullptr || s->codes.size() >= kMaxStyles) return;
    s->codes[toNumber(attr(atts, "numFmtId"))] = std::string(code).substr(0, 256);
  }
}

void XMLCALL stylesEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<StylesState*>(user);
  s->leave();
  if (localName(name) == "cellXfs") s->inCellXfs = false;
}

// What a cell style does to a number.
struct Shown {
  std::string code;
  bool date = false;
};

// ---- The sheet ----

struct SheetState : PartState {
  // `shared`, `shown` and `visit` are borrowed from forEachXlsxRow and must outlive the parse.
  const SharedState* shared = nullptr;
  const std::vector<Shown>* shown = nullptr;
  bool date1904 = false;
  HeaderSearch* visit = nullptr;
  std::vector<std::string> row;
  // nextCol is where a cell without a reference goes: one past the cell before it.
  size_t nextCol = 0, col = 0, style = 0;
  std::string type, value;
  bool inValue = false, inCell = false;
  int phonetic = 0;
};

// "BC12" → 54 (zero-based column), or `fallback` when the reference has no letters.
size_t columnOf(const XML_Char* ref, size_t fallback) {
  if (ref == nullptr) return fallback;
  size_t c = 0;
  size_t letters = 0;
  for (const XML_Char* p = ref; *p >= 'A' && *p <= 'Z' && letters < 4; ++p, ++letters) {
    // Letters are digits from 1 to 26 in base 26. For "BC", B gives 2, then C gives 2 * 26 + 3 =
    // 55, and the final step back makes it 54.
    c = c * 26 + static_cast<size_t>(*p - 'A' + 1);
  }
  return letters == 0 ? fallback : c - 1;
}

void XMLCALL sheetStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<SheetState*>(user);
  if (!s->enter()) return;
  const std::string_view el = localName(name);
  if (el == "row") {
    s->row.clear();
    s->nextCol = 0;
  } else if (el == "c") {
    s->inCell = true;
    s->col = columnOf(attr(atts, "r"), s->nextCol);
    const XML_Char* t = attr(atts, "t");
    // A cell that names no type is a number.
    s->type = t != nullptr ? t : "n";
    s->style = static_cast<size_t>(toNumber(attr(atts, "s")));
    s->value.clear();
  } else if (el == "rPh") {
    ++s->phonetic;
  } else if (s->inCell && s->phonetic == 0 && (el == "v" || el == "t")) {
    s->inValue = true;
  }
}

std::string sharedAt(const SharedState& shared, std::string_view v) {
  size_t idx = 0;
  // Nine digits at most keep the index small; a malformed or out-of-range index reads as an empty
  // cell.
  if (v.empty() || v.size() > 9) return "";
  for (char ch : v) {
    if (ch < '0' || ch > '9') return "";
    idx = idx * 10 + static_cast<size_t>(ch - '0');
  }
  if (idx >= shared.ends.size()) return "";
  // A string begins where the one before it ends: with ends of 3 and 8, index 1 takes 5 bytes from
  // offset 3.
  const size_t from = idx == 0 ? 0 : shared.ends[idx - 1];
  return shared.text.substr(from, shared.ends[idx] - from);
}

// A number as its cell's style shows it; a date as DD/MM/YYYY.
std::string shownValue(const SheetState& s, std::string v) {
  const Shown none;
  const Shown& f = s.style < s.shown->size() ? (*s.shown)[s.style] : none;
  if (!f.date) return shownNumber(v, f.code);
  std::string whole = v.substr(0, v.find('.'));
  // Fewer than seven characters, all digits, is what lets std::stoi run without throwing.
  if (s.date1904 && !whole.empty() && whole.size() < 7 &&
      whole.find_first_not_of("0123456789") == std::string::npos) {
    // The 1904 system counts from 1 January 1904, which is serial 1462 in the 1900 system that
    // serialToDate reads.
    whole = std::to_string(std::stoi(whole) + 1462);
  }
  std::string date = serialToDate(whole);
  // What serialToDate turns down stays as stored: in a 1900-system workbook a time alone, "0.5",
  // has the whole part "0", no valid serial, and remains "0.5".
  return date.empty() ? v : date;
}

void XMLCALL sheetEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<SheetState*>(user);
  s->leave();
  const std::string_view el = localName(name);
  if (el == "v" || el == "t") {
    s->inValue = false;
  } else if (el == "rPh") {
    --s->phonetic;
  } else if (el == "c") {
    s->inCell = false;
    s->nextCol = s->col + 1;
    // Must come before the resize below, so that a far-off reference cannot enlarge the row;
    // nextCol has already moved on.
    if (s->col >= kMaxColumns) return;
    std::string v = std::move(s->value);
    if (s->type == "s") {
      v = sharedAt(*s->shared, v);
    } else if (s->type == "n" && !v.empty()) {
      v = shownValue(*s, std::move(v));
    }
    // Columns the sheet leaves out become empty cells: A1 and C1 alone make a row of three. The
    // row only grows here, so cells out of order still land in their own columns.
    if (s->row.size() <= s->col) s->row.resize(s->col + 1);
    s->row[s->col] = std::move(v);
  } else if (el == "row") {
    // Once the visitor wants no more rows, the parse is aborted for good; XML_FALSE makes the stop
    // one that cannot be resumed.
    if (!(*s->visit)(s->row)) XML_StopParser(s->parser, XML_FALSE);
  }
}

void XMLCALL sheetText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<SheetState*>(user);
  s->seen();
  if (!s->inValue) return;
  const size_t room = kMaxCellBytes > s->value.size() ? kMaxCellBytes - s->value.size() : 0;
  s->value.append(data, std::min(room, static_cast<size_t>(len)));
}

// A relationship's target beside xl/workbook.xml, or from the root when it starts with "/".
std::string partPath(std::string target) {
  // "/xl/styles.xml" becomes "xl/styles.xml", and "./worksheets/sheet1.xml" becomes
  // "xl/worksheets/sheet1.xml".
  if (target.starts_with("/")) return target.substr(1);
  while (target.starts_with("./")) target.erase(0, 2);
  return "xl/" + target;
}

// Parses one part with the given handlers; a part the workbook lacks reads as empty.
template <typename State>
Error parsePart(std::string_view bytes, const std::string& path, State& state,
                XML_StartElementHandler start, XML_EndElementHandler end,
                XML_CharacterDataHandler text) {
  // The archive is opened afresh for each part because libarchive reads entries forwards only, and
  // parts may be stored in any order.
  auto [a, err] = openZip(bytes, "XLSX");
  if (err) return err;
  if (!findEntry(a.get(), path)) return Error();
  state.kind = "XLSX";
  // BookState goes through here twice, so the per-parse counters start over while what it has
  // gathered stays.
  state.depth = 0;
  state.lastEvent = 0;
  Part part(&state);
  XML_SetElementHandler(part.parser.get(), start, end);
  XML_SetCharacterDataHandler(part.parser.get(), text);
  return parseEntry(a.get(), part, state, inflateLimit(bytes.size()));
}

}  // namespace

// The order of parts matters: relationships say where the strings and styles lie, and sheet cells
// refer to both by number, so these must be complete before the first sheet is streamed.
base::Error forEachXlsxRow(std::string_view bytes, const RowTest& isHeader,
                           const RowVisitor& visit) {
  BookState book;
  if (Error e = parsePart(bytes, "xl/workbook.xml", book, bookStart, anyEnd, anyText)) return e;
  if (Error e = parsePart(bytes, "xl/_rels/workbook.xml.rels", book, bookStart, anyEnd, anyText)) {
    return e;
  }
  SharedState shared;
  if (Error e = parsePart(bytes, partPath(book.sharedTarget), shared, sharedStart, sharedEnd,
                          sharedText)) {
    return e;
  }
  StylesState styles;
  if (Error e =
          parsePart(bytes, partPath(book.stylesTarget), styles, stylesStart, stylesEnd, anyText)) {
    return e;
  }
  std::vector<Shown> shown;
  shown.reserve(styles.cellFormat.size());
  // `shown` keeps the order of cellFormat, so a cell's style number indexes it directly. A custom
  // code wins over the built-in one of the same number, and the date test runs once per style
  // instead of once per cell.
  for (int id : styles.cellFormat) {
    auto it = styles.codes.find(id);
    Shown f{it != styles.codes.end() ? it->second : std::string(builtinFormat(id))};
    f.date = isDateFormat(f.code);
    shown.push_back(std::move(f));
  }

  std::vector<std::string> sheets;
  for (const auto& id : book.sheetRels) {
    // A sheet whose id has no relationship is passed over.
    if (auto it = book.targets.find(id); it != book.targets.end()) {
      sheets.push_back(partPath(it->second));
    }
  }
  if (sheets.empty()) sheets.push_back("xl/worksheets/sheet1.xml");
  // One search serves all the sheets, while each sheet gets a fresh SheetState.
  HeaderSearch search(isHeader, visit);
  for (const auto& path : sheets) {
    if (!search.nextSheet()) break;
    SheetState sheet;
    sheet.shared = &shared;
    sheet.shown = &shown;
    sheet.date1904 = book.date1904;
    sheet.visit = &search;
    if (Error e = parsePart(bytes, path, sheet, sheetStart, sheetEnd, sheetText)) return e;
  }
  return Error();
}

}  // namespace orvelo::screening
