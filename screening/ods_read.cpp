// OpenDocument spreadsheets (.ods): every sheet is in content.xml, each cell with the text
// the sheet shows beside the value it holds.
#include <algorithm>

#include "screening/book_read.hpp"

namespace orvelo::screening {

namespace {

using base::Error;

// Walks content.xml as a stream of expat events and hands each sheet row to a HeaderSearch as a
// vector of strings. The start handler sets up table, row and cell state, the text handler gathers
// characters, and the end handler turns a closed cell into columns and a closed row into visits.
// All three share one OdsState, whose cellDepth decides whether an element belongs to the sheet or
// to a cell's content.
constexpr std::string_view kTableNs = "opendocument:xmlns:table";
constexpr std::string_view kOfficeNs = "opendocument:xmlns:office";
constexpr std::string_view kTextNs = "opendocument:xmlns:text";

// The namespace is looked for as a substring, so the URI's leading part and its version suffix
// need not match.
bool in(const XML_Char* name, std::string_view ns, std::string_view local) {
  return localName(name) == local && std::string_view(name).find(ns) != std::string_view::npos;
}

// A missing, zero or non-numeric attribute gives 1. The limit is tested before each digit is
// added, so the result cannot overflow but can reach 10 * kMaxRows - 1.
size_t repeated(const XML_Char** atts, std::string_view what, std::string_view ns = kTableNs) {
  const XML_Char* v = attr(atts, what, ns);
  size_t n = 0;
  for (const XML_Char* p = v; p != nullptr && *p >= '0' && *p <= '9' && n < kMaxRows; ++p) {
    n = n * 10 + static_cast<size_t>(*p - '0');
  }
  return std::max<size_t>(n, 1);
}

struct OdsState : PartState {
  HeaderSearch* visit = nullptr;
  std::vector<std::string> row;
  size_t col = 0, rowRepeat = 1, cellRepeat = 1;
  std::string type, value, text;
  int cellDepth = 0;   // inside a cell (a cell may hold a whole table of its own)
  int annotation = 0;  // inside a comment, which is no part of what the cell shows
  int paragraphs = 0;
  bool inP = false, rowHasText = false;
  bool skipTable = false;  // a sheet whose first rows hold no header: its rest is passed over
};

void addText(OdsState* s, std::string_view data) {
  const size_t room = kMaxCellBytes - std::min(kMaxCellBytes, s->text.size());
  s->text.append(data.substr(0, std::min(room, data.size())));
}

void XMLCALL odsStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<OdsState*>(user);
  if (!s->enter()) return;
  if (s->cellDepth > 0) {
    // Counted before the annotation return below, because odsEnd takes one off for each closing
    // element whatever its kind.
    ++s->cellDepth;
    if (in(name, kOfficeNs, "annotation")) ++s->annotation;
    if (s->annotation > 0) return;
    if (in(name, kTextNs, "p")) {
      // The separator goes before each paragraph but the first: paragraphs A and B give "A\nB",
      // with no trailing break.
      if (s->paragraphs++ > 0) addText(s, "\n");
      s->inP = true;
    } else if (in(name, kTextNs, "s")) {
      addText(s, std::string(std::min<size_t>(repeated(atts, "c", kTextNs), kMaxCellBytes), ' '));
    } else if (in(name, kTextNs, "tab")) {
      addText(s, "\t");
    } else if (in(name, kTextNs, "line-break")) {
      addText(s, "\n");
    }
    return;
  }
  if (in(name, kTableNs, "table")) {
    s->skipTable = false;
    if (!s->visit->nextSheet()) XML_StopParser(s->parser, XML_FALSE);
  } else if (s->skipTable) {
    return;
  } else if (in(name, kTableNs, "table-row")) {
    s->row.clear();
    s->col = 0;
    s->rowHasText = false;
    s->rowRepeat = repeated(atts, "number-rows-repeated");
  } else if (in(name, kTableNs, "table-cell") || in(name, kTableNs, "covered-table-cell")) {
    // Covered cells of a merged area are handled like others, so the cells after them keep their
    // column.
    s->cellDepth = 1;
    s->cellRepeat = repeated(atts, "number-columns-repeated");
    const XML_Char* type = attr(atts, "value-type", kOfficeNs);
    s->type = type != nullptr ? type : "";
    const XML_Char* value = attr(atts, s->type == "date" ? "date-value" : "value", kOfficeNs);
    s->value = value != nullptr ? std::string(value).substr(0, kMaxCellBytes) : "";
    s->text.clear();
    s->paragraphs = 0;
  }
}

// "1.23456789012346E+018" is what a sheet shows for a long key in a narrow format.
bool exponentForm(std::string_view t) {
  // "1.2E+5" passes: E at 3, a digit at 2, a sign at 4. "5 EUR" fails, as a space precedes the E.
  const size_t e = t.find_first_of("Ee");
  return e != std::string_view::npos && e > 0 && t[e - 1] >= '0' && t[e - 1] <= '9' &&
         e + 1 < t.size() && (t[e + 1] == '+' || t[e + 1] == '-');
}

std::string cellText(OdsState& s) {
  if (s.type == "date") return dayFirst(s.value);
  const bool number = s.type == "float" || s.type == "percentage" || s.type == "currency";
  // Other numbers keep the text the sheet shows; the held value replaces it only when that text is
  // empty or in exponent form.
  if (number && (s.text.empty() || exponentForm(s.text))) return shownNumber(s.value, "General");
  return std::move(s.text);
}

void XMLCALL odsEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<OdsState*>(user);
  s->leave();
  if (s->cellDepth > 1) {
    --s->cellDepth;
    if (in(name, kOfficeNs, "annotation")) --s->annotation;
    // The end of a comment's paragraph leaves inP alone, so cell text after the comment is still
    // gathered.
    if (in(name, kTextNs, "p") && s->annotation == 0) s->inP = false;
    return;
  }
  if (s->cellDepth == 1) {
    s->cellDepth = 0;
    std::string text = cellText(*s);
    const size_t span = std::min(s->cellRepeat, kMaxColumns);
    // An empty cell only moves col on, so trailing blanks never lengthen the row. "A", a blank
    // repeated 3 times, then "B" moves col 0, 1, 4, 5 and gives five cells, the middle three
    // empty.
    if (!text.empty()) {
      s->rowHasText = true;
      for (size_t i = 0; i < span && s->col + i < kMaxColumns; ++i) {
        if (s->row.size() <= s->col + i) s->row.resize(s->col + i + 1);
        s->row[s->col + i] = text;
      }
    }
    s->col = std::min(s->col + span, kMaxColumns);
    return;
  }
  if (in(name, kTableNs, "table-row") && !s->skipTable) {
    // Empty rows come repeated by the thousand to the sheet's end: one stands for them all.
    const size_t times = s->rowHasText ? s->rowRepeat : 1;
    for (size_t i = 0; i < times; ++i) {
      // A refused row ends its remaining repeats too: either the whole parse stops, or just this
      // sheet is skipped until the next table starts.
      if ((*s->visit)(s->row)) continue;
      if (s->visit->stopped()) {
        XML_StopParser(s->parser, XML_FALSE);
      } else {
        s->skipTable = true;
      }
      return;
    }
  }
}

void XMLCALL odsText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<OdsState*>(user);
  s->seen();
  // Expat may deliver one paragraph in several calls, so text is appended; whitespace between
  // elements outside a paragraph is dropped.
  if (s->inP && s->annotation == 0) addText(s, std::string_view(data, static_cast<size_t>(len)));
}

}  // namespace

base::Error forEachOdsRow(std::string_view bytes, const RowTest& isHeader,
                          const RowVisitor& visit) {
  auto [a, err] = openZip(bytes, "ODS");
  if (err) return err;
  if (!findEntry(a.get(), "content.xml")) return Error("el archivo ODS no tiene hojas");
  HeaderSearch search(isHeader, visit);
  // The state and the search live on this stack frame and the handlers reach them by pointer, so
  // parsing must finish before the function returns.
  OdsState state;
  state.kind = "ODS";
  state.visit = &search;
  Part part(&state);
  XML_SetElementHandler(part.parser.get(), odsStart, odsEnd);
  XML_SetCharacterDataHandler(part.parser.get(), odsText);
  return parseEntry(a.get(), part, state, inflateLimit(bytes.size()));
}

}  // namespace orvelo::screening
