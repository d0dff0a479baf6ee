// Which sheet of a workbook holds the customers, in both kinds of book.
#include <gtest/gtest.h>

#include "screening/internal.hpp"
#include "tests/support/zip_builder.hpp"

namespace orvelo::screening {
namespace {

using testing::Zip;

// Each sheet as rows of texts.
using Sheets = std::vector<std::vector<std::vector<std::string>>>;

// Builds the small set of parts a reader has to follow: xl/workbook.xml names each sheet by an
// r:id, xl/_rels/workbook.xml.rels turns that id into a target, and the target is the sheet's own
// part. Cell texts go in unescaped, so a case must not hold an ampersand or a less-than sign.
std::string xlsx(const Sheets& sheets) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string book = "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets>";
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  Zip zip;
  for (size_t i = 0; i < sheets.size(); ++i) {
    // One number ties the three parts together: the second sheet is H2, rId2 and
    // worksheets/s2.xml, a target taken relative to xl/.
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"H" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
            "/worksheet\" Target=\"worksheets/s" + n + ".xml\"/>";
    std::string sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    for (const auto& row : sheets[i]) {
      sheet += "<row>";
      // Inline strings spare the book a shared strings part. The cells carry no r reference, so
      // their column comes from their order in the row.
      for (const auto& cell : row) sheet += "<c t=\"inlineStr\"><is><t>" + cell + "</t></is></c>";
      sheet += "</row>";
    }
    zip.add("xl/worksheets/s" + n + ".xml", sheet + "</sheetData></worksheet>");
  }
  zip.add("xl/workbook.xml", book + "</sheets></workbook>");
  zip.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return zip.bytes();
}

// Puts the same sheets into one content.xml, where the tables follow each other in book order and
// need no relationships. An empty row or sheet becomes an empty element, as in xlsx(), so both
// kinds of book can share one table of cases.
std::string ods(const Sheets& sheets) {
  std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet>";
  for (const auto& sheet : sheets) {
    content += "<table:table>";
    for (const auto& row : sheet) {
      content += "<table:table-row>";
      for (const auto& cell : row) {
        content += "<table:table-cell office:value-type=\"string\"><text:p>" + cell +
                   "</text:p></table:table-cell>";
      }
      content += "</table:table-row>";
    }
    content += "</table:table>";
  }
  Zip zip(true);
  // OpenDocument wants the mimetype entry first in the archive, so it is added before the content.
  zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.add("content.xml", content + "</office:spreadsheet></office:body></office:document-content>");
  return zip.bytes();
}

// Reads a book and keeps the customers' names in the order they came. ASSERT_ macros need a
// function that returns void, so a read error is recorded with EXPECT_ and whatever was read is
// still returned.
std::vector<std::string> names(const std::string& bytes, const char* file) {
  auto [got, err] = readCustomersFrom(bytes, file);
  EXPECT_TRUE(err.ok()) << err.message();
  std::vector<std::string> out;
  for (const auto& c : got) out.push_back(c.name);
  return out;
}

TEST(BookSheets, TheFirstSheetWithTheHeaderIsRead) {
  // Ten rows more than the header search covers, so the reader has to give up on this sheet and go
  // on to the next one.
  const std::vector<std::vector<std::string>> junk(kMaxHeaderSearchRows + 10, {"Total", "7"});
  struct Case {
    const char* what;
    Sheets sheets;
    std::vector<std::string> want;
  };
  // In the second case both sheets have a header; a reader that went on after the first would
  // return two names instead of one.
  const Case cases[] = {
      {"a long summary before the customers",
       {junk, {{"Cartera"}, {}, {"No. de cliente", "Nombre"}, {"1", "Ana Ruiz"}}},
       {"Ana Ruiz"}},
      {"the customers first, another list after",
       {{{"Nombre"}, {"Ana Ruiz"}}, {{"Nombre"}, {"NO DEBE LEERSE"}}},
       {"Ana Ruiz"}},
      {"empty sheets around", {{}, {{"Razón social"}, {"Grupo Alfa"}}, {}}, {"Grupo Alfa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names(xlsx(c.sheets), "libro.xlsx"), c.want);
    EXPECT_EQ(names(ods(c.sheets), "libro.ods"), c.want);
    // An .ods is known by its content too, whatever its name says.
    EXPECT_EQ(names(ods(c.sheets), "cartera"), c.want);
  }
}

TEST(BookSheets, XlsxNumbersUnderTheirCellStyles) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904);
    Zip zip;
    // The workbook lists no sheets, so the reader has to reach xl/worksheets/sheet1.xml without
    // that list.
    zip.add("xl/workbook.xml", "<workbook xmlns=\"" + main + "\"><workbookPr date1904=\"" +
                                   (date1904 ? "1" : "0") + "\"/></workbook>");
    // A cell's s attribute counts from 0 within cellXfs alone: s=1 is format 164, six digits with
    // leading zeros, and s=2 is the built-in date format 14. The xf in cellStyleXfs comes earlier
    // in the part; counted with the others it would shift the indexes by one, and 123 would lose
    // its zeros.
    zip.add("xl/styles.xml",
            "<styleSheet xmlns=\"" + main +
                "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"000000\"/></numFmts>"
                "<cellStyleXfs><xf numFmtId=\"164\"/></cellStyleXfs>"
                "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs>"
                "</styleSheet>");
    // The same day in both date systems: the 1904 count starts 1462 days later, and 28265 - 1462 =
    // 26803.
    const std::string serial = date1904 ? "26803" : "28265";  // 20 May 1977
    zip.add("xl/worksheets/sheet1.xml",
            "<worksheet xmlns=\"" + main +
                "\"><sheetData><row><c t=\"inlineStr\"><is><t>Cliente</t></is></c><c "
                "t=\"inlineStr\"><is><t>Nombre</t></is></c><c t=\"inlineStr\"><is><t>Fecha de "
                "nacimiento</t></is></c></row><row><c s=\"1\"><v>123</v></c><c "
                "t=\"inlineStr\"><is><t>Ana</t></is></c><c s=\"2\"><v>" +
                serial +
                "</v></c></row><row><c><v>1.23456789012346E+18</v></c><c "
                "t=\"inlineStr\"><is><t>Eva</t></is></c></row><row><c s=\"9\"><v>45</v></c><c "
                "t=\"inlineStr\"><is><t>Luis</t></is></c></row></sheetData></worksheet>");
    auto [got, err] = readCustomersFrom(zip.bytes(), "estilos.xlsx");
    ASSERT_TRUE(err.ok()) << err.message();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].key, "000123");
    EXPECT_EQ(got[0].birth, "20/05/1977");
    // The stored number has fifteen digits and an exponent; as a key it is written out in full,
    // 123456789012346 and then four zeros.
    EXPECT_EQ(got[1].key, "1234567890123460000");
    EXPECT_EQ(got[2].key, "45");  // a style the book does not have: the number as stored
  }
}

TEST(BookSheets, OdsCellsShowTheirTextWithoutComments) {
  // The annotation in the name cell has a paragraph of its own, which must stay out of the name.
  // The text:s element with a count of 2 stands for two spaces and the span's text joins the rest,
  // which gives Ana, two spaces and López.
  Zip zip;
  zip.add(
      "content.xml",
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>Nombre</text:p>"
      "</table:table-cell><table:table-cell><text:p>Fecha de nacimiento</text:p>"
      "</table:table-cell></table:table-row><table:table-row><table:table-cell>"
      "<office:annotation><text:p>revisar</text:p></office:annotation>"
      "<text:p>Ana<text:s text:c=\"2\"/><text:span>López</text:span></text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"1977-05-20T00:00:00\">"
      "<text:p>20/05/77</text:p></table:table-cell></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>");
  auto [got, err] = readCustomersFrom(zip.bytes(), "notas.ods");
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Ana  López");
  EXPECT_EQ(got[0].birth, "20/05/1977");
  // These bytes are plain text and no archive; under an .ods name they are refused, not tried as a
  // text list.
  auto [none, refused] = readCustomersFrom("Nombre\nAna\n", "texto.ods");
  EXPECT_NE(refused.message().find("no es un libro ODS legible"), std::string::npos);
}

}  // namespace
}  // namespace orvelo::screening
