// The first sheet of an XLSX workbook: the ZIP through libarchive, each XML part through
// expat, streamed, so that a large sheet never sits in memory as text.
#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "screening/internal.hpp"

namespace orvelo::screening {

namespace {

using base::Error;
using base::Result;

// Lets unique_ptr free the reader on every return path, the early error returns included.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserFree>;

// Element and attribute names come as "namespace|local"; only the local part matters.
std::string_view localName(const XML_Char* name) {
  // The cut is at the last bar: "ns|row" gives "row", and a name without a namespace comes back
  // whole. The view points into expat's string, so it must not be kept after the handler returns.
  std::string_view s(name);
  const size_t bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// expat passes names and values alternately and ends the list with a null, hence the step of two.
// With `nsPart` the whole qualified name must also contain that text, which tells a namespaced
// "id" from a plain one without fixing the exact namespace. Returns null when nothing matches.
const XML_Char* attr(const XML_Char** atts, std::string_view local, std::string_view nsPart = {}) {
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    std::string_view full(atts[i]);
    if (localName(atts[i]) != local) continue;
    if (!nsPart.empty() && full.find(nsPart) == std::string_view::npos) continue;
    return atts[i + 1];
  }
  return nullptr;
}

// What one XML part's handlers need: the parser to stop and the reason it stopped.
struct PartState {
  XML_Parser parser = nullptr;
  Error err;
  void fail(std::string text) {
    // Only the first reason is kept, since expat may still deliver a few callbacks after being
    // told to stop.
    if (err.ok()) err = Error(std::move(text));
    XML_StopParser(parser, XML_FALSE);
  }
};

// A workbook part never declares a document type; one that does is refused outright, so no
// entity can be defined, let alone expanded.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<PartState*>(user)->fail("el archivo XLSX trae una declaración de tipo de documento");
}

// Ties a fresh parser to a state. The state only borrows the parser, so it must outlive the Part,
// and each new Part for the same state replaces the pointer that fail() stops.
struct Part {
  ParserPtr parser;
  explicit Part(PartState* state) : parser(XML_ParserCreateNS(nullptr, '|')) {
    state->parser = parser.get();
    XML_SetUserData(parser.get(), state);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  }
};

// Feeds the current entry's data to the parser, bounded by `limit` inflated bytes.
Error parseEntry(archive* a, Part& part, PartState& state, uint64_t limit) {
  std::array<char, 64 * 1024> buf;
  uint64_t total = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return Error("el archivo XLSX está dañado");
    total += static_cast<uint64_t>(n);
    // Checked before the parser sees the block, so at most `limit` bytes of an entry are ever
    // parsed, whatever size the ZIP headers declare.
    if (total > limit) return Error("el archivo XLSX se expande más de lo que el programa admite");
    const bool last = n == 0;
    // The empty read at the end is passed on as the final call; without it expat would not notice
    // a document cut short.
    if (XML_Parse(part.parser.get(), buf.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
      if (!state.err.ok()) return state.err;
      // An abort without a recorded error means that the row visitor asked to stop, which counts
      // as success.
      if (XML_GetErrorCode(part.parser.get()) == XML_ERROR_ABORTED) return Error();
      return Error("el archivo XLSX tiene XML dañado");
    }
    if (last) return state.err;
  }
}

// ---- Workbook, its relationships and the shared strings ----

struct BookState : PartState {
  std::string firstSheetRel;  // r:id of the first sheet
  std::map<std::string, std::string> rels;
  std::vector<std::string> shared;
  // Inside a shared string: its text, and whether the current <t> counts (phonetic runs
  // do not).
  bool inSi = false, inT = false;
  int phonetic = 0;
  std::string text;
};

void XMLCALL bookStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<BookState*>(user);
  const std::string_view el = localName(name);
  if (el == "sheet" && s->firstSheetRel.empty()) {
    // Keeps the relationship of the first sheet in document order; later sheets find the field
    // filled.
    if (const XML_Char* id = attr(atts, "id", "relationships")) s->firstSheetRel = id;
  } else if (el == "Relationship") {
    const XML_Char* id = attr(atts, "Id");
    const XML_Char* target = attr(atts, "Target");
    // emplace keeps the first target if an Id is repeated.
    if (id != nullptr && target != nullptr) s->rels.emplace(id, target);
  } else if (el == "si") {
    s->inSi = true;
    s->text.clear();
  } else if (el == "rPh") {
    ++s->phonetic;
  } else if (el == "t" && s->inSi && s->phonetic == 0) {
    // A rich text has several <t> runs inside one <si>. They all add to the same text, because it
    // is cleared only when <si> opens.
    s->inT = true;
  }
}

void XMLCALL bookEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<BookState*>(user);
  const std::string_view el = localName(name);
  if (el == "si") {
    s->inSi = false;
    if (s->shared.size() >= kMaxSharedStrings) {
      s->fail("el archivo XLSX tiene más textos de los que el programa admite");
      return;
    }
    // An empty <si> is stored too: cells refer to these texts by position, so skipping one would
    // shift all that follow.
    s->shared.push_back(std::move(s->text));
    s->text.clear();
  } else if (el == "rPh") {
    --s->phonetic;
  } else if (el == "t") {
    s->inT = false;
  }
}

void XMLCALL bookText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<BookState*>(user);
  if (!s->inT) return;
  // expat may split one text over several calls, so it is appended piece by piece. What exceeds
  // kMaxCellBytes is dropped without failing the file.
  const size_t room = kMaxCellBytes > s->text.size() ? kMaxCellBytes - s->text.size() : 0;
  s->text.append(data, std::min(room, static_cast<size_t>(len)));
}

// ---- The sheet ----

struct SheetState : PartState {
  const std::vector<std::string>* shared = nullptr;
  const RowVisitor* visit = nullptr;
  std::vector<std::string> row;
  size_t nextCol = 0;
  size_t col = 0;
  std::string type;
  std::string value;
  bool inValue = false, inCell = false;
  int phonetic = 0;
};

// "BC12" → 54 (zero-based column), or `fallback` when the reference has no letters.
size_t columnOf(const XML_Char* ref, size_t fallback) {
  if (ref == nullptr) return fallback;
  size_t c = 0;
  size_t letters = 0;
  // B is 2 and C is 3, so "BC" gives 2 * 26 + 3 = 55, less one for zero-based 54. Stopping after
  // four letters keeps the number small however long the reference is.
  for (const XML_Char* p = ref; *p >= 'A' && *p <= 'Z' && letters < 4; ++p, ++letters) {
    c = c * 26 + static_cast<size_t>(*p - 'A' + 1);
  }
  return letters == 0 ? fallback : c - 1;
}

void XMLCALL sheetStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<SheetState*>(user);
  const std::string_view el = localName(name);
  if (el == "row") {
    s->row.clear();
    s->nextCol = 0;
  } else if (el == "c") {
    s->inCell = true;
    // A cell without a reference takes the column after the previous cell, or column 0 at the
    // start of a row.
    s->col = columnOf(attr(atts, "r"), s->nextCol);
    const XML_Char* t = attr(atts, "t");
    s->type = t != nullptr ? t : "n";
    s->value.clear();
  } else if (el == "rPh") {
    ++s->phonetic;
  } else if (s->inCell && s->phonetic == 0 && (el == "v" || el == "t")) {
    s->inValue = true;
  }
}

void XMLCALL sheetEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<SheetState*>(user);
  const std::string_view el = localName(name);
  if (el == "v" || el == "t") {
    s->inValue = false;
  } else if (el == "rPh") {
    --s->phonetic;
  } else if (el == "c") {
    s->inCell = false;
    // Set before the width check, so cells without a reference keep counting from a skipped one.
    s->nextCol = s->col + 1;
    if (s->col >= kMaxColumns) return;
    std::string v = std::move(s->value);
    if (s->type == "s") {
      size_t idx = 0;
      bool digits = !v.empty();
      for (char ch : v) {
        // Testing `idx` before it is multiplied stops a long run of digits from overflowing it.
        if (ch < '0' || ch > '9' || idx > kMaxSharedStrings) {
          digits = false;
          break;
        }
        idx = idx * 10 + static_cast<size_t>(ch - '0');
      }
      // An index that is malformed or past the end of the table gives an empty cell instead of an
      // error.
      v = digits && idx < s->shared->size() ? (*s->shared)[idx] : std::string();
    }
    // Gaps become empty cells: after A, a cell in D grows the row from 1 to 4 and leaves B and C
    // empty. A repeated reference overwrites the earlier value.
    if (s->row.size() <= s->col) s->row.resize(s->col + 1);
    s->row[s->col] = std::move(v);
  } else if (el == "row") {
    // Rows reach the visitor as they close, so it may already have taken some when a later error
    // is returned.
    if (!(*s->visit)(s->row)) XML_StopParser(s->parser, XML_FALSE);
  }
}

void XMLCALL sheetText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<SheetState*>(user);
  if (!s->inValue) return;
  const size_t room = kMaxCellBytes > s->value.size() ? kMaxCellBytes - s->value.size() : 0;
  s->value.append(data, std::min(room, static_cast<size_t>(len)));
}

// libarchive reads straight from `bytes` without copying them, so the buffer must outlive the
// returned reader.
Result<ArchivePtr> openZip(std::string_view bytes) {
  ArchivePtr a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return {nullptr, Error("el archivo no es un XLSX legible")};
  }
  return {std::move(a), {}};
}

// "worksheets/sheet1.xml" beside xl/workbook.xml, or "/xl/…" from the root.
std::string sheetPath(std::string target) {
  if (target.starts_with("/")) return target.substr(1);
  while (target.starts_with("./")) target.erase(0, 2);
  return "xl/" + target;
}

}  // namespace

base::Error forEachXlsxRow(std::string_view bytes, const RowVisitor& visit) {
  // The allowance grows with the file size between a floor and an absolute ceiling. It applies to
  // each part separately, not to their sum.
  const uint64_t limit = std::min<uint64_t>(
      kMaxXmlBytes, std::max<uint64_t>(kMinXmlAllowance, kMaxInflateRatio * bytes.size()));

  BookState book;
  {
    auto [a, err] = openZip(bytes);
    if (err) return err;
    archive_entry* entry = nullptr;
    int r;
    // ARCHIVE_WARN still delivers a usable entry, so only a worse result ends the loop.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      const char* p = archive_entry_pathname(entry);
      const std::string_view path = p != nullptr ? p : "";
      if (path != "xl/workbook.xml" && path != "xl/_rels/workbook.xml.rels" &&
          path != "xl/sharedStrings.xml") {
        continue;
      }
      Part part(&book);
      XML_SetElementHandler(part.parser.get(), bookStart, bookEnd);
      XML_SetCharacterDataHandler(part.parser.get(), bookText);
      if (Error e = parseEntry(a.get(), part, book, limit)) return e;
    }
    if (r != ARCHIVE_EOF) return Error("el archivo XLSX está dañado");
  }

  // Used when the workbook names no first sheet or its relationship is not found.
  std::string target = "xl/worksheets/sheet1.xml";
  if (auto it = book.rels.find(book.firstSheetRel); it != book.rels.end()) {
    target = sheetPath(it->second);
  }

  // The archive is opened again because entries are read forwards only and the sheet may be stored
  // before the shared strings its cells need.
  auto [a, err] = openZip(bytes);
  if (err) return err;
  archive_entry* entry = nullptr;
  for (int r; (r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
    const char* p = archive_entry_pathname(entry);
    if (p == nullptr || target != p) continue;
    SheetState sheet;
    sheet.shared = &book.shared;
    sheet.visit = &visit;
    Part part(&sheet);
    XML_SetElementHandler(part.parser.get(), sheetStart, sheetEnd);
    XML_SetCharacterDataHandler(part.parser.get(), sheetText);
    return parseEntry(a.get(), part, sheet, limit);
  }
  return Error("el archivo XLSX no tiene hojas");
}

}  // namespace orvelo::screening
