// What the XLSX and OpenDocument readers share: the ZIP through libarchive, each XML part
// through expat, streamed, with the bounds that keep a hostile workbook from making the
// program hold more than a row, the shared strings and a few small tables.
#pragma once

#include <archive.h>
#include <expat.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "screening/internal.hpp"

namespace orvelo::screening {

// Elements open at once: a sheet nests six deep, its richest text a few more.
inline constexpr int kMaxXmlDepth = 64;
// A tag (its name and attributes) or a name longer than this is refused: expat keeps a
// whole tag in memory before it hands it over.
inline constexpr uint64_t kMaxXmlToken = 1u << 20;
// Sheets in a workbook, styles and number formats in its style table.
inline constexpr size_t kMaxSheets = 1024;
inline constexpr size_t kMaxStyles = 65536;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// The workbook's ZIP, read in place; `kind` ("XLSX", "ODS") names it in messages.
base::Result<ArchivePtr> openZip(std::string_view bytes, std::string_view kind);

// Moves to the entry named `name`; false when the archive has none.
bool findEntry(archive* a, std::string_view name);

// How much one XML part may inflate to, from the file's size.
uint64_t inflateLimit(size_t fileBytes);

// Element and attribute names come as "namespace|local".
std::string_view localName(const XML_Char* name);
// The attribute with that local name (and, when given, a namespace containing `nsPart`).
const XML_Char* attr(const XML_Char** atts, std::string_view local, std::string_view nsPart = {});

// What one XML part's handlers share: the parser to stop, the reason it stopped, and the
// depth and position bounds. Every handler calls enter()/leave() or seen().
struct PartState {
  XML_Parser parser = nullptr;
  std::string kind;
  base::Error err;
  int depth = 0;
  uint64_t lastEvent = 0;  // byte offset of the last event expat reported

  void fail(std::string text);
  // Counts one more open element; false (and the parser stopped) past kMaxXmlDepth.
  bool enter();
  void leave() { --depth, seen(); }
  void seen() { lastEvent = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser)); }
};

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// A namespace-aware parser over one part that refuses any document type declaration, so
// no entity can be defined, let alone expanded.
struct Part {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser;
  explicit Part(PartState* state);
};

// Feeds the current entry's data to the parser, bounded by `limit` inflated bytes and by
// kMaxXmlToken bytes without an event.
base::Error parseEntry(archive* a, Part& part, PartState& state, uint64_t limit);

// The rows of one sheet as they come, until a row `isHeader` accepts is met within the
// first kMaxHeaderSearchRows rows: from it on, every row goes to `visit`. A sheet without
// one is passed over.
class HeaderSearch {
 public:
  HeaderSearch(const RowTest& isHeader, const RowVisitor& visit)
      : isHeader_(isHeader), visit_(visit) {}
  // False stops the current sheet.
  bool operator()(const std::vector<std::string>& row);
  // Starts another sheet; false once a sheet had the header (the table was read).
  bool nextSheet();
  bool found() const { return found_; }
  // The visitor asked to stop.
  bool stopped() const { return stopped_; }

 private:
  const RowTest& isHeader_;
  const RowVisitor& visit_;
  size_t seen_ = 0;
  bool found_ = false, stopped_ = false;
};

// Number formats (number_format.cpp).
// True for a format that shows a date (day, month and year, not a time alone).
bool isDateFormat(std::string_view code);
// The format code of a built-in format number.
std::string_view builtinFormat(int id);
// The stored number `value` as the format shows it; integers are never in exponent form.
std::string shownNumber(std::string_view value, std::string_view code);

}  // namespace orvelo::screening
