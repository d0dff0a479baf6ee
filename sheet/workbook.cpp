// The few parts of an XLSX file, zipped with libarchive. Cells are inline strings, so the
// workbook needs no shared-string table, and dates are serial numbers under a dd/mm/yyyy
// format, so that the spreadsheet sorts and filters them as dates.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/file.hpp"
#include "base/text.hpp"
#include "sheet/sheet.hpp"

namespace orvelo::sheet {

namespace {

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Styles: 0 the default, 1 the header (bold), 2 text (format "@", so an edited key stays
// text), 3 a date.
constexpr std::string_view kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// Each Override names a part by the path workbook() gives it in the zip, with a slash in front. A
// part renamed in one place and not the other leaves the spreadsheet unable to find its type. The
// .rels parts need no Override, as the Default for their extension covers them.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// rId1 is the id bookXml() writes on its sheet element, so the two must change together. Targets
// are relative to xl/, the folder of the workbook part.
constexpr std::string_view kBookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// What one cell and one sheet hold in the spreadsheets officers use.
constexpr size_t kMaxCellChars = 32767;
constexpr size_t kMaxSheetRows = 1'048'576;
constexpr size_t kMaxSheetColumns = 16'384;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "_x0041_" in a cell reads back as "A": its underscore is itself written escaped.
bool looksEscaped(std::string_view s, size_t i) {
  // The pattern is seven characters long, and the length test comes first so that s[i + 6] is
  // never read past the end: "_x0041_" at i = 0 just fits, while "_x0041" fails before any index
  // is used.
  return i + 7 <= s.size() && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) &&
         isHex(s[i + 4]) && isHex(s[i + 5]) && s[i + 6] == '_';
}

// Writes only the low two hex digits, so the code must be below 0x100. Both callers keep to that:
// a control character such as 0x01 becomes "_x0001_" and an underscore becomes "_x005F_".
void appendEscape(std::string& out, unsigned code) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  out += "_x00";
  out += hex[(code >> 4) & 0xF];
  out += hex[code & 0xF];
  out += '_';
}

// Text as XML character data. Control characters that XML 1.0 cannot carry go in the
// spreadsheet's _xHHHH_ form; a carriage return as a reference, since a parser would turn a
// bare one into a line feed.
void appendText(std::string& out, std::string_view raw) {
  const std::string text = base::toValidUTF8(raw);
  const std::string_view s = text;
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    // Only bytes that start a character are counted (continuation bytes are 10xxxxxx), so the cut
    // falls between characters and not inside one. What counts is the text before escaping: "&" is
    // one character here though five are written.
    if ((u & 0xC0) != 0x80 && ++chars > kMaxCellChars) break;
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r') {
      out += "&#13;";
    } else if (u < 0x20 && c != '\t' && c != '\n') {
      appendEscape(out, u);
    } else if (c == '_' && looksEscaped(s, i)) {
      // "_x0041_" goes out as "_x005F_x0041_", which reads back as the seven characters first
      // typed. The loop then moves on by one byte, so the closing underscore gets its own test in
      // case it opens another such pattern.
      appendEscape(out, '_');
    } else {
      out += c;
    }
  }
}

// Tab names: at most 31 characters, none of : \ / ? * [ ], not empty.
std::string tabName(std::string_view name) {
  std::string out;
  // Counts the characters kept, not those read, so dropped ones do not use up the 31: "a/b" gives
  // "ab" with a count of 2. Control characters below 0x20 are dropped too.
  size_t count = 0;
  const std::string text = base::toValidUTF8(name);
  for (size_t i = 0; i < text.size() && count < 31;) {
    const base::Rune r = base::decodeRune(text, i);
    if (r.cp >= 0x20 && std::u32string_view(U":\\/?*[]").find(r.cp) == std::u32string_view::npos) {
      out.append(text, i, r.len);
      ++count;
    }
    i += r.len;
  }
  return out.empty() ? "Hoja1" : out;
}

// Takes a column counted from 0. The letters are a base 26 without a zero digit, hence the
// increment first and the col - 1 at each step: 0 gives "A", 25 gives "Z", 26 becomes 27 and gives
// "AA", and 701 gives "ZZ".
std::string columnName(size_t col) {
  std::string out;
  for (++col; col > 0; col = (col - 1) / 26) out.insert(out.begin(), char('A' + (col - 1) % 26));
  return out;
}

// Days since 1899-12-30, the spreadsheets' day count, which agrees with the calendar from
// 1 March 1900 on.
int64_t serialOf(const Date& d) {
  // The year is taken to start in March, so January and February belong to the year before and a
  // leap day falls at the very end, where it shifts no other month.
  const int64_t y = d.month <= 2 ? d.year - 1 : d.year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = d.month > 2 ? d.month - 3 : d.month + 9;
  // (153 * mp + 2) / 5 is the number of days before month mp, counted from March as 0: 0, 31, 61,
  // 92 and so on, up to 337 for February.
  const int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1 March 1900 gives era 4, yoe 300, doy 0 and doe 109572, so 584388 + 109572 - 719468 + 25569 =
  // 61. Without the last term the sum counts from 1 January 1970, whose serial is 25569.
  return era * 146097 + doe - 719468 + 25569;
}

// Says whether a date can be written as a serial number; sheetXml() writes the others as text.
// Besides days that do not exist, it turns down January and February 1900 and years outside 1900
// to 9999.
bool realDate(const Date& d) {
  static constexpr std::array<int, 12> days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month's range is tested before the month indexes the table. February has 29 there, so the
  // leap year is settled separately below: 29/02/2000 passes, 29/02/2023 does not.
  if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days[static_cast<size_t>(d.month - 1)]) {
    return false;
  }
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return (d.month != 2 || d.day <= 28 || leap) && (d.year > 1900 || d.month > 2);
}

std::string dateText(const Date& d) {
  return base::padLeft(std::to_string(d.day), 2) + "/" + base::padLeft(std::to_string(d.month), 2) +
         "/" + base::padLeft(std::to_string(d.year), 4);
}

// Appends one text cell; ref is its place, such as "B7", and style an index into the cellXfs of
// kStyles. Without xml:space a spreadsheet may drop spaces at either end of the text.
void appendInline(std::string& out, const std::string& ref, int style, std::string_view text) {
  out += "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\" t=\"inlineStr\"><is>";
  out += "<t xml:space=\"preserve\">";
  appendText(out, text);
  out += "</t></is></c>";
}

// Widths from the longest text of each column, within what a screen shows.
std::vector<size_t> widths(const Table& t) {
  std::vector<size_t> w(t.header.size(), 0);
  auto fit = [&w](size_t col, size_t chars) {
    // A row may be longer than the header; the list then grows so that its extra columns get a
    // width too.
    if (col >= w.size()) w.resize(col + 1, 0);
    w[col] = std::max(w[col], chars);
  };
  for (size_t i = 0; i < t.header.size(); ++i) fit(i, base::runeCount(t.header[i]));
  for (const auto& row : t.rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      const auto* s = std::get_if<std::string>(&row[i]);
      // A date counts as 10 characters, the length of dd/mm/yyyy.
      fit(i, s != nullptr ? base::runeCount(*s) : 10);
    }
  }
  // Two characters of margin, then the limits: a longest text of 10 gives 12, an empty column 8,
  // and one of 100 stops at 60.
  for (auto& x : w) x = std::clamp<size_t>(x + 2, 8, 60);
  return w;
}

// The order sheetViews, cols, sheetData is fixed by the format's schema, and a spreadsheet may
// reject the sheet if they are moved around.
std::string sheetXml(const Table& t) {
  std::string out(kXmlHead);
  out += "<worksheet xmlns=\"" + std::string(kMainNs) + "\">";
  out +=
      "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
      "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
  const std::vector<size_t> w = widths(t);
  // The schema wants at least one col inside cols, so a table without columns leaves the element
  // out.
  if (!w.empty()) {
    out += "<cols>";
    for (size_t i = 0; i < w.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(w[i]) +
             "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }
  out += "<sheetData>";
  out += "<row r=\"1\">";
  for (size_t i = 0; i < t.header.size(); ++i)
    appendInline(out, columnName(i) + "1", 1, t.header[i]);
  out += "</row>";
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const std::string line = std::to_string(r + 2);
    out += "<row r=\"" + line + "\">";
    for (size_t i = 0; i < t.rows[r].size(); ++i) {
      const std::string ref = columnName(i) + line;
      const Cell& cell = t.rows[r][i];
      if (const auto* text = std::get_if<std::string>(&cell)) {
        // An empty text writes no cell. The ones after it keep their place because each carries
        // its own reference.
        if (!text->empty()) appendInline(out, ref, 2, *text);
      } else if (const Date& d = std::get<Date>(cell); realDate(d)) {
        // No t attribute makes this a number; style 3 is what shows it as a date.
        out += "<c r=\"" + ref + "\" s=\"3\"><v>" + std::to_string(serialOf(d)) + "</v></c>";
      } else {
        appendInline(out, ref, 2, dateText(d));
      }
    }
    out += "</row>";
  }
  out += "</sheetData></worksheet>";
  return out;
}

std::string bookXml(const Table& t) {
  std::string out(kXmlHead);
  out += "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) +
         "\"><sheets><sheet name=\"";
  appendText(out, tabName(t.name));
  out += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return out;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's write callback: user is the string handed to archive_write_open(). Returning n
// reports that all the bytes were taken; a smaller figure would have the rest offered again.
la_ssize_t appendOut(archive*, void* user, const void* data, size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

// Parts go in the order spreadsheets expect to meet them, the content types first.
std::string zip(const std::vector<std::pair<std::string_view, std::string>>& parts) {
  std::string out;
  std::unique_ptr<archive, ArchiveFree> a(archive_write_new());
  archive_write_set_format_zip(a.get());
  archive_write_set_options(a.get(), "zip:compression=deflate");
  // With a callback for output, libarchive would otherwise fill the last block up to its full
  // size, leaving padding after the end of the zip.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  archive_write_open(a.get(), &out, nullptr, appendOut, nullptr);
  for (const auto& [name, data] : parts) {
    std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
    archive_entry_set_pathname(e.get(), std::string(name).c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_mtime(e.get(), 315532800, 0);  // 1980-01-01, ZIP's first day
    // Must be set before the header is written, since the header describes the entry whose data
    // follows.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
    archive_write_header(a.get(), e.get());
    archive_write_data(a.get(), data.data(), data.size());
  }
  // Closing writes the zip's central directory into out, so it has to happen before the return.
  // Left to the deleter, it would run after the result had been formed.
  archive_write_close(a.get());
  return out;
}

}  // namespace

std::string workbook(const Table& table) {
  return zip({{"[Content_Types].xml", std::string(kXmlHead) + std::string(kContentTypes)},
              {"_rels/.rels", std::string(kXmlHead) + std::string(kRootRels)},
              {"xl/workbook.xml", bookXml(table)},
              {"xl/_rels/workbook.xml.rels", std::string(kXmlHead) + std::string(kBookRels)},
              {"xl/styles.xml", std::string(kXmlHead) + std::string(kStyles)},
              {"xl/worksheets/sheet1.xml", sheetXml(table)}});
}

base::Error writeWorkbook(const std::filesystem::path& file, const Table& table) {
  size_t columns = table.header.size();
  // The header and the rows may differ in length, so the widest of them decides.
  for (const auto& row : table.rows) columns = std::max(columns, row.size());
  // The 1 is the header's row: 1 048 575 rows of data still fit, one more does not. The test comes
  // before workbook() so that a table too large is never built in memory.
  if (table.rows.size() + 1 > kMaxSheetRows || columns > kMaxSheetColumns) {
    return base::Error("el libro tendría más filas o columnas de las que cabe en una hoja");
  }
  return base::writeFileAtomic(file, workbook(table));
}

}  // namespace orvelo::sheet
