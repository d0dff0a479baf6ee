/*
 * Runs the spreadsheet program through a shell command and turns flat OpenDocument XML into rows
 * of cells. A conversion gets a numbered output folder, and the file found there is the result.
 * Reading is driven by expat: the start, text and end callbacks share one state object, building a
 * cell, then its row, then its sheet. Repeat counts are kept from an element's start and applied
 * at its end, once its content is complete.
 */
#include "tests/support/office.hpp"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.hpp"

namespace orvelo::testing {

namespace fs = std::filesystem;

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single quote can't be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct FodsState {
  std::vector<OfficeSheet> sheets;
  std::vector<OfficeCell> row;
  OfficeCell cell;
  size_t rowRepeat = 1, cellRepeat = 1;
  int paragraphs = 0;
  bool inCell = false, inP = false;
};

// Expat joins namespace and name with the '|' given to XML_ParserCreateNS, so the part after the
// last bar is the name whatever prefix the file uses; a name without a namespace is returned
// whole.
std::string_view local(const XML_Char* name) {
  std::string_view s(name);
  const size_t bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

std::string attr(const XML_Char** atts, std::string_view name) {
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    if (local(atts[i]) == name) return atts[i + 1];
  }
  return "";
}

// An absent attribute means once. The cap keeps a long run of blank filler from being expanded in
// full: 16384 repeated columns become 1024 cells.
size_t repeat(const XML_Char** atts, std::string_view name) {
  const std::string v = attr(atts, name);
  return v.empty() ? 1 : std::min<size_t>(std::stoul(v), 1024);
}

void XMLCALL fodsStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<FodsState*>(user);
  const std::string_view el = local(name);
  if (el == "table") {
    s->sheets.emplace_back();
  } else if (el == "table-row") {
    s->row.clear();
    s->rowRepeat = repeat(atts, "number-rows-repeated");
  } else if (el == "table-cell" || el == "covered-table-cell") {
    // Covered cells, hidden under a merged one, are stored too, so that the cells after them keep
    // their column.
    s->inCell = true;
    s->paragraphs = 0;
    s->cell = {attr(atts, "value-type"), "", "", attr(atts, "formula")};
    for (const char* v : {"value", "date-value", "string-value", "boolean-value"}) {
      if (std::string x = attr(atts, v); !x.empty()) s->cell.value = x;
    }
    s->cellRepeat = repeat(atts, "number-columns-repeated");
  } else if (el == "p" && s->inCell) {
    if (s->paragraphs++ > 0) s->cell.text += '\n';
    s->inP = true;
  } else if (el == "s" && s->inP) {
    // Runs of spaces are written as an element with a count, not as text: a count of 3 adds three
    // spaces, no count adds one.
    s->cell.text.append(repeat(atts, "c"), ' ');
  }
}

void XMLCALL fodsEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<FodsState*>(user);
  const std::string_view el = local(name);
  if (el == "p") {
    s->inP = false;
  } else if (el == "table-cell" || el == "covered-table-cell") {
    s->inCell = false;
    if (s->cell.type == "string" && s->cell.value.empty()) s->cell.value = s->cell.text;
    for (size_t i = 0; i < s->cellRepeat; ++i) s->row.push_back(s->cell);
  } else if (el == "table-row") {
    // Trailing blanks go before the row is copied, so a blank row ends up empty, which the
    // trimming at the table's end relies on. Blank rows between filled ones stay and keep the row
    // positions.
    while (!s->row.empty() && s->row.back().type.empty() && s->row.back().text.empty()) {
      s->row.pop_back();
    }
    if (s->sheets.empty()) return;
    for (size_t i = 0; i < s->rowRepeat; ++i) s->sheets.back().push_back(s->row);
  } else if (el == "table" && !s->sheets.empty()) {
    auto& rows = s->sheets.back();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
  }
}

void XMLCALL fodsText(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<FodsState*>(user);
  // Expat may deliver one text in several calls, hence the append; whitespace between elements
  // falls outside a paragraph and is ignored.
  if (s->inP) s->cell.text.append(data, static_cast<size_t>(len));
}

}  // namespace

Office::Office(fs::path work) : work_(std::move(work)) { fs::create_directories(work_); }

fs::path Office::convert(const fs::path& file, const std::string& format,
                         const std::string& inFilter) {
  const fs::path out = work_ / ("converted-" + std::to_string(++runs_));
  fs::create_directories(out);
  // The spreadsheet as a Mexican officer runs it: its short dates are dd/mm/yy.
  std::string cmd = "LC_ALL=es_MX.UTF-8 soffice -env:UserInstallation=" +
                    shellQuote("file://" + (work_ / "profile").string()) +
                    " --headless --norestore --nolockcheck";
  if (!inFilter.empty()) cmd += " --infilter=" + shellQuote(inFilter);
  cmd += " --convert-to " + shellQuote(format) + " --outdir " + shellQuote(out.string()) + " " +
         shellQuote(file.string()) + " >" + shellQuote((out / "soffice.log").string()) + " 2>&1";
  const int rc = std::system(cmd.c_str());
  // Success is judged by a file other than the log being there; the exit code only goes into the
  // failure message.
  for (const auto& e : fs::directory_iterator(out)) {
    if (e.path().filename() != "soffice.log") return e.path();
  }
  ADD_FAILURE() << "soffice wrote nothing for " << file << " (exit " << rc
                << "): " << slurp(out / "soffice.log");
  return {};
}

std::vector<OfficeSheet> readFods(const fs::path& file) {
  const std::string xml = slurp(file);
  FodsState state;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> p(XML_ParserCreateNS(nullptr, '|'),
                                                            XML_ParserFree);
  XML_SetUserData(p.get(), &state);
  XML_SetElementHandler(p.get(), fodsStart, fodsEnd);
  XML_SetCharacterDataHandler(p.get(), fodsText);
  // The whole file is passed as the final piece, so a truncated document counts as an error. The
  // sheets read up to that point are still returned.
  if (XML_Parse(p.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    ADD_FAILURE() << "not XML: " << file;
  }
  return state.sheets;
}

}  // namespace orvelo::testing
