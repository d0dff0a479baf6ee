/*
 * Streams one XML part of a zipped workbook from libarchive into expat and picks the table's rows
 * out of what comes back. The archive is opened over bytes in memory and moved to an entry, a
 * parser is tied to a shared state, and the entry is then fed to it in blocks. Handlers stop the
 * parse through that state, and the feeding loop tells a refusal from a deliberate stop by whether
 * an error was stored.
 */
#include "screening/book_read.hpp"

#include <archive_entry.h>

#include <algorithm>
#include <array>

namespace orvelo::screening {

using base::Error;

namespace {

void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<PartState*>(user);
  s->fail("el archivo " + s->kind + " trae una declaración de tipo de documento");
}

// Comments, processing instructions and the like still count as progress.
void XMLCALL onOther(void* user, const XML_Char*, int) { static_cast<PartState*>(user)->seen(); }

}  // namespace

// libarchive reads from `bytes` without copying them, so the buffer must outlive the returned
// archive.
base::Result<ArchivePtr> openZip(std::string_view bytes, std::string_view kind) {
  ArchivePtr a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return {nullptr, Error("el archivo no es un " + std::string(kind) + " legible")};
  }
  return {std::move(a), {}};
}

// The search runs forward from the current position: an entry already passed is not found again on
// the same archive. A header read with a warning is still usable; any other code, the end
// included, stops the search.
bool findEntry(archive* a, std::string_view name) {
  archive_entry* entry = nullptr;
  for (int r; (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
    const char* p = archive_entry_pathname(entry);
    if (p != nullptr && name == p) return true;
  }
  return false;
}

uint64_t inflateLimit(size_t fileBytes) {
  // The allowance grows with the file, with a floor for small files and a ceiling for large ones.
  return std::min<uint64_t>(kMaxXmlBytes,
                            std::max<uint64_t>(kMinXmlAllowance, kMaxInflateRatio * fileBytes));
}

std::string_view localName(const XML_Char* name) {
  std::string_view s(name);
  const size_t bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

const XML_Char* attr(const XML_Char** atts, std::string_view local, std::string_view nsPart) {
  // expat passes names and values in turn, ended by a null: name at i, value at i + 1.
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    std::string_view full(atts[i]);
    if (localName(atts[i]) != local) continue;
    if (!nsPart.empty() && full.find(nsPart) == std::string_view::npos) continue;
    return atts[i + 1];
  }
  return nullptr;
}

void PartState::fail(std::string text) {
  // Only the first reason is kept, since handlers may still be called after the parser is told to
  // stop.
  if (err.ok()) err = Error(std::move(text));
  XML_StopParser(parser, XML_FALSE);
}

bool PartState::enter() {
  seen();
  // 64 open elements pass; the 65th stops the parser.
  if (++depth <= kMaxXmlDepth) return true;
  fail("el archivo " + kind + " anida más elementos de los que el programa admite");
  return false;
}

Part::Part(PartState* state) : parser(XML_ParserCreateNS(nullptr, '|')) {
  state->parser = parser.get();
  XML_SetUserData(parser.get(), state);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetDefaultHandlerExpand(parser.get(), onOther);
}

Error parseEntry(archive* a, Part& part, PartState& state, uint64_t limit) {
  std::array<char, 64 * 1024> buf;
  uint64_t total = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return Error("el archivo " + state.kind + " está dañado");
    total += static_cast<uint64_t>(n);
    if (total > limit) {
      return Error("el archivo " + state.kind + " se expande más de lo que el programa admite");
    }
    // A read of zero bytes is the entry's end; passing it on as the final block lets expat report
    // a document cut short.
    const bool last = n == 0;
    if (XML_Parse(part.parser.get(), buf.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
      if (!state.err.ok()) return state.err;
      // Aborted with no stored error means a handler stopped on purpose, having all it needed:
      // that is success.
      if (XML_GetErrorCode(part.parser.get()) == XML_ERROR_ABORTED) return Error();
      return Error("el archivo " + state.kind + " tiene XML dañado");
    }
    if (!state.err.ok()) return state.err;
    // The min keeps the unsigned subtraction from wrapping. With the last event at byte 100, a
    // total of 1,048,676 passes and one byte more is refused.
    if (total - std::min(total, state.lastEvent) > kMaxXmlToken) {
      return Error("el archivo " + state.kind + " tiene una etiqueta más larga de lo que el " +
                   "programa admite");
    }
    if (last) return Error();
  }
}

bool HeaderSearch::operator()(const std::vector<std::string>& row) {
  if (!found_) {
    if (!isHeader_(row)) return ++seen_ < kMaxHeaderSearchRows;
    found_ = true;
  }
  if (visit_(row)) return true;
  stopped_ = true;
  return false;
}

bool HeaderSearch::nextSheet() {
  // The row allowance starts anew on each sheet, so a long cover sheet does not use up the next
  // one's.
  seen_ = 0;
  return !found_;
}

}  // namespace orvelo::screening
