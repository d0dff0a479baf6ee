// Customer files saved by the real spreadsheet program, as an officer's files come: the
// customers on the second sheet under a merged title, keys under number formats, date cells,
// a CSV saved again with two-digit years, and the same book as .ods.
#include <gtest/gtest.h>

#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "tests/support/office.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::screening {
namespace {

namespace fs = std::filesystem;

// A flat OpenDocument book: a summary sheet first, then the customers on "Clientes" under a
// title merged over five columns and an empty row, the header on row 3.
constexpr std::string_view kBook = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:number-style style:name="N6"><number:number number:decimal-places="0"
 number:min-integer-digits="6"/></number:number-style>
<number:number-style style:name="N7"><number:number number:decimal-places="0"
 number:min-integer-digits="7"/></number:number-style>
<number:number-style style:name="NCL"><number:text>CL-</number:text><number:number
 number:decimal-places="0" number:min-integer-digits="5"/></number:number-style>
<number:number-style style:name="NG"><number:number number:decimal-places="0"
 number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<number:date-style style:name="D2"><number:day number:style="long"/><number:text>/</number:text>
<number:month number:style="long"/><number:text>/</number:text><number:year/></number:date-style>
<style:style style:name="c6" style:family="table-cell" style:data-style-name="N6"/>
<style:style style:name="c7" style:family="table-cell" style:data-style-name="N7"/>
<style:style style:name="cCL" style:family="table-cell" style:data-style-name="NCL"/>
<style:style style:name="cG" style:family="table-cell" style:data-style-name="NG"/>
<style:style style:name="cD" style:family="table-cell" style:data-style-name="D2"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Resumen">
<table:table-row><table:table-cell office:value-type="string"><text:p>Cartera de clientes</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>Clientes</text:p>
</table:table-cell><table:table-cell office:value-type="float" office:value="6"><text:p>6</text:p>
</table:table-cell></table:table-row>
</table:table>
<table:table table:name="Clientes">
<table:table-row><table:table-cell table:number-columns-spanned="5" office:value-type="string">
<text:p>Cartera al 30/11/2026</text:p></table:table-cell>
<table:covered-table-cell table:number-columns-repeated="4"/></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="5"/></table:table-row>
<table:table-row>
<table:table-cell office:value-type="string"><text:p>No. de cliente</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>Nombre</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>RFC</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>Fecha de nacimiento</text:p></table:table-cell>
</table:table-row>
<table:table-row>
<table:table-cell table:style-name="c6" office:value-type="float" office:value="123"/>
<table:table-cell office:value-type="string"><text:p>Ana López Núñez</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>LONA770520AB1</text:p></table:table-cell>
<table:table-cell table:style-name="cD" office:value-type="date" office:date-value="1977-05-20"/>
</table:table-row>
<table:table-row>
<table:table-cell office:value-type="string"><text:p>1234567890123456789</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>Luis Ruiz Paz</text:p></table:table-cell>
<table:table-cell/>
<table:table-cell table:style-name="cD" office:value-type="date" office:date-value="2005-02-03"/>
</table:table-row>
<table:table-row>
<table:table-cell office:value-type="float" office:value="1234567890123456789"/>
<table:table-cell office:value-type="string"><text:p>Eva Soto Mar</text:p></table:table-cell>
</table:table-row>
<table:table-row>
<table:table-cell table:style-name="c7" office:value-type="float" office:value="45678"/>
<table:table-cell office:value-type="string"><text:p>=SUMA(1) Tapia</text:p></table:table-cell>
</table:table-row>
<table:table-row>
<table:table-cell table:style-name="cCL" office:value-type="float" office:value="45"/>
<table:table-cell office:value-type="string"><text:p>Pedro Gómez</text:p></table:table-cell>
</table:table-row>
<table:table-row>
<table:table-cell table:style-name="cG" office:value-type="float" office:value="1234567"/>
<table:table-cell office:value-type="string"><text:p>Sara Díaz</text:p></table:table-cell>
</table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";

// Has the spreadsheet program save customer files in the formats officers send, then reads them
// back through readCustomers. One flat book serves two tests: intact, to check the keys, names and
// dates read from its second sheet, and with two headers renamed, to check the error. A third test
// saves a CSV again and carries the customers on into matchCustomers, to show that shortened years
// still give an exact match. In each test the source is written first, converted next and read
// last, all inside the fixture's temporary directory.
struct Want {
  std::string key, name, rfc, birth;
};

// The size check comes first because the loop indexes got by the positions of want. Being fatal,
// it ends only this helper; the calling test goes on after it. Order matters here: customers are
// compared row by row as they stood in the sheet. The CURP is not compared.
void expectCustomers(const std::vector<Customer>& got, const std::vector<Want>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].rfc, want[i].rfc);
    EXPECT_EQ(got[i].birth, want[i].birth);
  }
}

// Gives each test its own directory and its own spreadsheet program working below it, so files of
// the same name in two tests cannot meet.
class OfficeCustomers : public ::testing::Test {
 protected:
  OfficeCustomers() : office_(dir_.path() / "office") {}
  // Writes the text under the given name, extension included, and returns the full path, ready to
  // hand to convert.
  fs::path source(const std::string& name, std::string_view text) {
    const fs::path p = dir_.path() / name;
    testing::spit(p, std::string(text));
    return p;
  }
  // Has to stay declared before office_: members are built in declaration order, and office_ takes
  // its path from dir_. They are destroyed in reverse, so the directory outlives the program that
  // works in it.
  testing::TempDir dir_;
  testing::Office office_;
};

// The first sheet mentions customers but has no name column, so the reader has to go on to the
// second and pass over the title and the empty row. Keys follow the cell's number format: 123 with
// at least six digits gives 000123, 45 behind the text CL- gives CL-00045, and 1234567 with
// grouping gives 1,234,567. Dates do not follow theirs: the style shows a short year, yet
// 1977-05-20 is wanted as 20/05/1977, since a date cell holds the whole year.
TEST_F(OfficeCustomers, SecondSheetUnderAMergedTitleReadAsTheSheetShowsIt) {
  const fs::path book = source("cartera.fods", kBook);
  // The sheet's display, as the spreadsheet itself would show it widened: a long key stored
  // as a number has lost its last digits in the book, but never comes in exponent form.
  const std::vector<Want> want = {{"000123", "Ana López Núñez", "LONA770520AB1", "20/05/1977"},
                                  {"1234567890123456789", "Luis Ruiz Paz", "", "03/02/2005"},
                                  {"1234567890123460000", "Eva Soto Mar", "", ""},
                                  {"0045678", "=SUMA(1) Tapia", "", ""},
                                  {"CL-00045", "Pedro Gómez", "", ""},
                                  {"1,234,567", "Sara Díaz", "", ""}};
  // Both formats are held to the same wanted list, so a difference between the two readers shows
  // up as a failure under the format's name.
  for (const char* format : {"xlsx", "ods"}) {
    SCOPED_TRACE(format);
    const fs::path saved = office_.convert(book, format);
    // Without a saved file there is nothing to read, and the failure is reported here as one of
    // conversion, not of the reader.
    ASSERT_FALSE(saved.empty());
    auto [got, err] = readCustomers(saved);
    ASSERT_TRUE(err.ok()) << err.message();
    expectCustomers(got, want);
  }
}

// With the name header gone, both sheets lack a name column, and the message has to tell the
// officer how far the search went: the first 50 rows of the sheets. The RFC and birth date headers
// stay, which shows that they alone do not make a customer table.
TEST_F(OfficeCustomers, BookWithoutTheTableSaysWhereItLooked) {
  std::string book(kBook);
  // The tags are part of the searched text, so that only a cell holding exactly that header is hit
  // and not a longer text containing the word. Should kBook change and the header not be found,
  // replace would throw out_of_range on npos.
  for (std::string_view header : {"<text:p>Nombre</text:p>", "<text:p>No. de cliente</text:p>"}) {
    book.replace(book.find(header), header.size(), "<text:p>Dato</text:p>");
  }
  const fs::path src = source("sin_nombre.fods", book);
  for (const char* format : {"xlsx", "ods"}) {
    SCOPED_TRACE(format);
    auto [got, err] = readCustomers(office_.convert(src, format));
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err.message().find("no tiene columna de nombre: ninguna de las primeras 50 filas de "
                                 "sus hojas dice «Nombre»"),
              std::string::npos)
        << err.message();
  }
}

// Follows the loss of the century through the whole path: full years go in, the spreadsheet saves
// two digits, the reader passes them on as they stand, and matching still has to find the right
// year.
TEST_F(OfficeCustomers, CsvSavedAgainWithTwoDigitYearsStillMatchesExactly) {
  const fs::path csv = source("cartera.csv",
                              "No. de cliente,Nombre,Fecha de nacimiento\n"
                              "000123,Ana López Núñez,20/05/1977\n"
                              "7,Eva Soto Mar,03/02/2005\n");
  // Opened as UTF-8 text by a Mexican spreadsheet and saved again as CSV.
  const fs::path saved =
      office_.convert(csv, "csv:Text - txt - csv (StarCalc):44,34,76", "CSV:44,34,76,1,,2058");
  auto [got, err] = readCustomers(saved);
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(got.size(), 2u);
  // The reader keeps the text of a CSV date and does not complete the year. Only the second date
  // earns a note: 05 fits a person born in 1905 as well as in 2005, while 2077 has yet to come.
  EXPECT_EQ(got[0].birth, "20/05/77");
  EXPECT_EQ(got[1].birth, "03/02/05");
  EXPECT_EQ(centuryNote(got[0].birth), "");
  EXPECT_NE(centuryNote(got[1].birth), "");

  // The entries carry only a name and a full birth date, so the match can rest on nothing else.
  // The names are in capitals and without accents, but keep the Ñ.
  std::vector<ExtractEntry> letter(2);
  letter[0].nombre = "ANA LOPEZ NUÑEZ";
  letter[0].fechaNac = "20/05/1977";
  letter[1].nombre = "EVA SOTO MAR";
  letter[1].fechaNac = "03/02/2005";
  const auto matches = matchCustomers(got, letter);
  ASSERT_EQ(matches.size(), 2u);
  for (const Match& m : matches) {
    // An exact level alone would not prove that the date was used; the matched fields have to list
    // it too.
    EXPECT_EQ(m.level, Level::Exacta) << m.fields;
    EXPECT_NE(m.fields.find("Fecha de nacimiento"), std::string::npos) << m.fields;
  }
}

}  // namespace
}  // namespace orvelo::screening
