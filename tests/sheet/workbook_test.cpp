// The workbook's parts as a spreadsheet reads them: what a cell holds, byte for byte.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>

#include "sheet/sheet.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::sheet {
namespace {

// Builds workbooks in memory, unzips them with libarchive and looks for exact pieces of XML in
// their parts. parts() maps each entry's path to its bytes, and between() cuts one cell or one
// text out of a part. The header takes sheet row 1, so row i of a table is looked up as row i + 2.
// One test goes through writeWorkbook instead, for the file on disk and the size limits of a
// sheet.
std::map<std::string, std::string> parts(const std::string& zip) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string data;
    char buf[4096];
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) {
      data.append(buf, static_cast<size_t>(n));
    }
    out[archive_entry_pathname(e)] = data;
  }
  archive_read_free(a);
  return out;
}

// Gives an empty string when from is missing. When just to is missing, b is npos and the length
// comes out larger than what is left, so substr returns the rest of the string.
std::string between(const std::string& s, const std::string& from, const std::string& to) {
  const size_t a = s.find(from);
  if (a == std::string::npos) return "";
  const size_t b = s.find(to, a + from.size());
  return s.substr(a + from.size(), b - a - from.size());
}

TEST(Workbook, HoldsEveryPartASpreadsheetNeeds) {
  const auto p = parts(workbook({"Coincidencias", {"Clave"}, {{std::string("000123")}}}));
  for (const char* name :
       {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
        "xl/styles.xml", "xl/worksheets/sheet1.xml"}) {
    EXPECT_EQ(p.count(name), 1u) << name;
  }
  EXPECT_NE(p.at("xl/workbook.xml").find("<sheet name=\"Coincidencias\""), std::string::npos);
}

TEST(Workbook, TextCellsKeepEveryCharacterAndNeverBecomeFormulas) {
  struct Case {
    std::string text, xml;
  };
  // An XML reader turns a raw CR LF into LF, hence the character reference for the CR. The bell is
  // written as _x0007_, so text that already looks like such a code gets its first underscore
  // written as _x005F_, or _x0041_ would be read as the letter A. The lone byte F1 is not valid
  // UTF-8 and becomes U+FFFD.
  const Case cases[] = {
      {"000123", "000123"},
      {"1234567890123456789", "1234567890123456789"},
      {"=HYPERLINK(\"http://x\",\"y\")", "=HYPERLINK(\"http://x\",\"y\")"},
      {"+cmd|' /C calc'!A0", "+cmd|' /C calc'!A0"},
      {"a & b <c>", "a &amp; b &lt;c&gt;"},
      {" leading and trailing ", " leading and trailing "},
      {"bell\x07 and nul", "bell_x0007_ and nul"},
      {"_x0041_ literal", "_x005F_x0041_ literal"},
      {"line\r\nbreak", "line&#13;\nbreak"},
      {"Peña \xF1", "Peña \xEF\xBF\xBD"},
  };
  Table t{"Hoja", {"Texto"}, {}};
  for (const auto& c : cases) t.rows.push_back({c.text});
  const std::string sheet = parts(workbook(t)).at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("<f"), std::string::npos);
  size_t at = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string ref = "<c r=\"A" + std::to_string(i + 2) + "\" s=\"2\" t=\"inlineStr\">";
    // The search goes on from the last match, so the cells must come in row order. The ASSERT
    // below stops before substr would throw on npos.
    at = sheet.find(ref, at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(between(sheet.substr(at), "<t xml:space=\"preserve\">", "</t>"), cases[i].xml);
  }
}

TEST(Workbook, DatesAreSerialsUnderADayMonthYearFormat) {
  struct Case {
    Date date;
    std::string cell;
  };
  // Serial 61 is 1 March 1900 because spreadsheets give 60 to a 29 February 1900 that never was.
  // Dates before it are written as text, and so is 29 February 2001, which is no date at all.
  const Case cases[] = {
      {{1900, 3, 1}, "<v>61</v>"},
      {{1977, 5, 20}, "<v>28265</v>"},
      {{2000, 2, 29}, "<v>36585</v>"},
      {{2026, 12, 31}, "<v>46387</v>"},
      {{1900, 2, 28}, "<t xml:space=\"preserve\">28/02/1900</t>"},
      {{1899, 12, 31}, "<t xml:space=\"preserve\">31/12/1899</t>"},
      {{2001, 2, 29}, "<t xml:space=\"preserve\">29/02/2001</t>"},
  };
  Table t{"Hoja", {"Fecha"}, {}};
  for (const auto& c : cases) t.rows.push_back({c.date});
  const auto p = parts(workbook(t));
  const std::string& sheet = p.at("xl/worksheets/sheet1.xml");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].cell);
    const std::string ref = "<c r=\"A" + std::to_string(i + 2) + "\"";
    const std::string cell = between(sheet, ref, "</c>");
    EXPECT_NE(cell.find(cases[i].cell), std::string::npos) << cell;
    EXPECT_EQ(cell.find(" s=\"3\"") != std::string::npos, cases[i].cell.starts_with("<v>"));
  }
  EXPECT_NE(p.at("xl/styles.xml").find("numFmtId=\"164\" formatCode=\"dd/mm/yyyy\""),
            std::string::npos);
}

TEST(Workbook, TabNamesAndColumnsPastZ) {
  Table t{"Prueba: [a/b]*? con un nombre de más de treinta y un caracteres", {}, {{}}};
  for (int i = 0; i < 28; ++i) t.header.push_back("c" + std::to_string(i));
  for (int i = 0; i < 28; ++i) t.rows[0].push_back(std::string("v"));
  const auto p = parts(workbook(t));
  // The characters : [ / ] * ? are dropped and the rest is cut at 31 characters, not bytes: á
  // counts as one, and the space after it is the 31st.
  EXPECT_NE(p.at("xl/workbook.xml").find("<sheet name=\"Prueba ab con un nombre de más \""),
            std::string::npos)
      << p.at("xl/workbook.xml");
  EXPECT_NE(p.at("xl/worksheets/sheet1.xml").find("<c r=\"AB2\""), std::string::npos);
  EXPECT_NE(parts(workbook({"", {}, {}})).at("xl/workbook.xml").find("name=\"Hoja1\""),
            std::string::npos);
}

TEST(Workbook, WrittenWholeBesideNothingElse) {
  testing::TempDir dir;
  const auto file = dir.path() / "libro.xlsx";
  ASSERT_TRUE(writeWorkbook(file, {"Hoja", {"A"}, {{std::string("1")}}}).ok());
  // Equal bytes from two separate calls mean that the archive may hold nothing that varies between
  // them, such as the current time.
  EXPECT_EQ(testing::slurp(file), workbook({"Hoja", {"A"}, {{std::string("1")}}}));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(writeWorkbook(dir.path() / "no" / "libro.xlsx", {"Hoja", {}, {}}).ok());
  // With the header these rows make 1,048,577, one more than a sheet holds; with one taken off,
  // the sheet is exactly full. The 16,385 columns below are likewise one past the limit of 16,384.
  Table tall{"Hoja", {"A"}, std::vector<std::vector<Cell>>(1'048'576)};
  EXPECT_FALSE(writeWorkbook(dir.path() / "alto.xlsx", tall).ok());
  tall.rows.pop_back();
  EXPECT_TRUE(writeWorkbook(dir.path() / "alto.xlsx", tall).ok());
  EXPECT_FALSE(
      writeWorkbook(dir.path() / "ancho.xlsx", {"Hoja", std::vector<std::string>(16'385, "c"), {}})
          .ok());
}

TEST(Workbook, TextPastWhatACellHoldsIsCutThere) {
  const std::string sheet =
      parts(workbook({"Hoja",
                      {"A"},
                      {{std::string(40'000, 'x')}, {"ñ" + std::string(32'766, 'x') + "ñz"}}}))
          .at("xl/worksheets/sheet1.xml");
  // The > and < pin both ends of the text, so a longer run of x would not match. The second text
  // has ñ and 32,766 x, which is 32,767 characters but 32,768 bytes: the limit counts characters,
  // and the last ñz is what goes.
  EXPECT_NE(sheet.find(">" + std::string(32'767, 'x') + "<"), std::string::npos);
  EXPECT_NE(sheet.find(">ñ" + std::string(32'766, 'x') + "<"), std::string::npos);
}

}  // namespace
}  // namespace orvelo::sheet
