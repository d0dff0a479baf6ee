// Workbooks built to make the reader hold more than it keeps: deep nesting, shared strings by
// the gigabyte, endless tags, sheets by the thousand, rows repeated past any count.
#include <gtest/gtest.h>

#include <random>

#include "screening/book_read.hpp"
#include "screening/internal.hpp"
#include "tests/support/zip_builder.hpp"

namespace orvelo::screening {
namespace {

using testing::Zip;

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string sheetHead() { return "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData>"; }

// Makes one piece of a long part. From index `pieces` on it returns an empty string, which is how
// a generator given to Zip::add comes to its end. Callers keep piece 0 for the opening tags and so
// pass i - 1.
std::string repeatedPiece(size_t i, size_t pieces, const std::string& unit, size_t perPiece) {
  if (i >= pieces) return "";
  std::string out;
  out.reserve(unit.size() * perPiece);
  for (size_t k = 0; k < perPiece; ++k) out += unit;
  return out;
}

// For books that must be refused. If one is accepted, the failure is recorded here and the
// caller's check of the message still runs.
std::string errorOf(const std::string& bytes, const char* name) {
  auto [got, err] = readCustomersFrom(bytes, name);
  EXPECT_FALSE(err.ok()) << name;
  return err.message();
}

TEST(HostileBooks, TwentyMillionNestedElementsStopAtTheDepthBound) {
  for (const char* kind : {"xlsx", "ods"}) {
    SCOPED_TRACE(kind);
    Zip zip;
    const bool ods = std::string_view(kind) == "ods";
    const std::string part = ods ? "content.xml" : "xl/worksheets/sheet1.xml";
    const std::string head =
        ods ? "<office:document-content "
              "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
            : sheetHead();
    // No tag is closed, so each one goes a level deeper. The text comes to 60 million bytes but
    // packs into the small archive checked below, so the reader can't tell from the file's size
    // what is coming.
    zip.add(part, [&](size_t i) {
      return i == 0 ? head : repeatedPiece(i - 1, 200, "<a>", 100'000);  // 20 million
    });
    const std::string bytes = zip.bytes();
    EXPECT_LT(bytes.size(), 200'000u);
    EXPECT_NE(errorOf(bytes, ods ? "anidado.ods" : "anidado.xlsx").find("anida más elementos"),
              std::string::npos);
  }
}

TEST(HostileBooks, SharedStringsPastTheirBoundAreRefused) {
  Zip zip;
  // Random bytes the file carries raise what its parts may inflate to well past the bound.
  std::mt19937 rng(7);
  // Random bytes hardly compress, so this part stays near a megabyte in the archive; the fixed
  // seed gives the same book on each run.
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  zip.add("xl/media/image1.bin", noise);
  // Each text stays 8 bytes under the bound for one cell, so it is their sum that has to be
  // refused.
  const std::string si = "<si><t>" + std::string(kMaxCellBytes - 8, 'A') + "</t></si>";
  // The division rounds down, and the 10 extra strings take the sum past the bound.
  const size_t count = kMaxSharedStringBytes / (kMaxCellBytes - 8) + 10;
  zip.add("xl/sharedStrings.xml", [&](size_t i) {
    if (i == 0) return "<sst xmlns=\"" + std::string(kMain) + "\">";
    // Whole pieces of 1000 strings, rounded up so that there are never fewer than `count`: 2500
    // would give 3 pieces and 3000 strings.
    return repeatedPiece(i - 1, count / 1000 + 1, si, 1000);
  });
  zip.add("xl/worksheets/sheet1.xml",
          sheetHead() + "<row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>");
  EXPECT_NE(errorOf(zip.bytes(), "textos.xlsx").find("más texto del que el programa admite"),
            std::string::npos);
}

TEST(HostileBooks, EndlessTagsAndSheetsByTheThousandAreRefused) {
  {
    Zip zip;
    zip.add("xl/worksheets/sheet1.xml", [&](size_t i) {
      // The quote opened after x= never closes, which leaves 4 MiB of one attribute value inside a
      // single tag.
      return i == 0 ? sheetHead() + "<row><c r=\"A1\" x=\"" : repeatedPiece(i - 1, 4, "a", 1 << 20);
    });
    EXPECT_NE(errorOf(zip.bytes(), "etiqueta.xlsx").find("una etiqueta más larga"),
              std::string::npos);
  }
  {
    Zip zip;
    std::string book = "<workbook xmlns=\"" + std::string(kMain) +
                       "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\"><sheets>";
    // Counting up to and including kMaxSheets writes one entry more than the bound. They share one
    // id, and the book has neither relationships nor sheet parts, so the refusal has to come from
    // the count itself.
    for (size_t i = 0; i <= kMaxSheets; ++i) book += "<sheet name=\"h\" r:id=\"rId1\"/>";
    zip.add("xl/workbook.xml", book + "</sheets></workbook>");
    EXPECT_NE(errorOf(zip.bytes(), "hojas.xlsx").find("más hojas"), std::string::npos);
  }
}

TEST(HostileBooks, RowsRepeatedPastAnyCountStopAtTheCustomerBound) {
  Zip zip;
  zip.add("content.xml",
          "<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
          "<office:spreadsheet><table:table>"
          "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\" "
          "office:value-type=\"string\"><text:p>Nombre</text:p></table:table-cell>"
          "</table:table-row>"
          "<table:table-row table:number-rows-repeated=\"1000000000\"><table:table-cell "
          "table:number-columns-repeated=\"1000000000\" office:value-type=\"string\">"
          "<text:p>Ana</text:p></table:table-cell></table:table-row>"
          "</table:table></office:spreadsheet></office:body></office:document-content>");
  // The two repeat counts of the second row multiply to 10^18 cells, so the reader can't expand
  // them first and count later. With a bound of 3 the fourth customer is enough to stop it, which
  // keeps the test quick.
  auto [got, err] = readCustomersBounded(zip.bytes(), "repetidas.ods", 3);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("tiene más de 3 clientes"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace orvelo::screening
