// Customer files as core systems and spreadsheets export them, read from disk.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::screening {
namespace {

namespace fs = std::filesystem;

// Feeds customer files to the reader and checks both what it accepts and what it refuses. Small
// files are written to a temporary directory or passed as bytes in memory, while finished
// workbooks come from the source tree, found through a path set at build time and so independent
// of the working directory. Accepted files are compared field by field with a wanted list; refused
// ones by a phrase of the error message. The last test checks the date parsing by itself, without
// a file.
fs::path dataDir() { return fs::path(ORVELO_SOURCE_DIR) / "tests/data/screening"; }

// Binary mode keeps line ends and stray bytes exactly as given, and the length comes from the
// view, so zero bytes are written too. The stream is a temporary: it is flushed and closed at the
// end of its statement, before the path is handed out for reading.
fs::path writeFile(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

struct Expected {
  std::string key, name, rfc, birth;
};

// A differing count ends the helper at once, because the loop below indexes got by the positions
// of want.
void expectCustomers(const std::vector<Customer>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].rfc, want[i].rfc);
    EXPECT_EQ(got[i].birth, want[i].birth);
  }
}

// Each case spells the same two customers differently, so one wanted list serves them all. Birth
// dates are expected as written, 01/01/1980 beside 1975-12-31, since reading a CSV does not
// rewrite them.
TEST(ReadCustomers, CsvEncodingsAndSeparators) {
  const std::vector<Expected> two = {{"1", "Peña Núñez José", "PENJ800101AB1", "01/01/1980"},
                                     {"2", "Grupo Alfa, S.A. de C.V.", "", "1975-12-31"}};
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Some literals are split after a hex escape because the escape would swallow a following a or e
  // as a further digit. In the stray byte case the names must still read as UTF-8: a single bad
  // byte must not turn the whole file into Windows-1252.
  const Case cases[] = {
      {"utf-8, comma, quoted comma",
       "Cliente,Nombre,RFC,Fecha de nacimiento\n1,Peña Núñez José,PENJ800101AB1,01/01/1980\n"
       "2,\"Grupo Alfa, S.A. de C.V.\",,1975-12-31\n"},
      {"utf-8 with BOM, CR LF",
       "\xEF\xBB\xBF"
       "Cliente,Nombre,RFC,Fecha de nacimiento\r\n1,Peña Núñez José,PENJ800101AB1,"
       "01/01/1980\r\n2,\"Grupo Alfa, S.A. de C.V.\",,1975-12-31\r\n"},
      {"windows-1252, semicolons, quoted semicolon",
       "CLIENTE;NOMBRE;R.F.C.;FECHA DE NACIMIENTO\r\n1;Pe\xF1"
       "a N\xFA\xF1"
       "ez Jos\xE9;"
       "PENJ800101AB1;01/01/1980\r\n2;\"Grupo Alfa, S.A. de C.V.\";;1975-12-31\r\n"},
      {"semicolons with quoted separators and doubled quotes in other cells",
       "No. de cliente;Razón social;RFC;Fecha de Nacimiento;Nota\n1;Peña Núñez José;PENJ800101AB1;"
       "01/01/1980;\"a;b\"\"c\"\n2;\"Grupo Alfa, S.A. de C.V.\";;1975-12-31;\"x;y\"\n"},
      {"utf-8 with a stray Windows-1252 byte elsewhere",
       "Cliente,Nombre,RFC,Fecha de nacimiento,Nota\n1,Peña Núñez José,PENJ800101AB1,01/01/1980,"
       "caf\xE9\n2,\"Grupo Alfa, S.A. de C.V.\",,1975-12-31,\n"},
      {"the birth date's column abbreviated",
       "Cliente;Nombre;RFC;Fecha de Nac.\n1;Peña Núñez José;PENJ800101AB1;01/01/1980\n"
       "2;\"Grupo Alfa, S.A. de C.V.\";;1975-12-31\n"},
      {"title lines above the header, surrounding blanks",
       "Cartera de clientes;;;\n;;;\n Número de Cliente ; Nombre completo ;RFC; Fecha de "
       "nacimiento\n1; Peña Núñez José ;PENJ800101AB1;01/01/1980\n2;\"Grupo Alfa, S.A. de "
       "C.V.\";;1975-12-31\n;;;\n"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [got, err] = readCustomers(writeFile(dir.path(), "cartera.csv", c.bytes));
    ASSERT_TRUE(err.ok()) << err.message();
    expectCustomers(got, two);
  }
}

// The parts are joined as given name, paternal and maternal surname. An empty part adds no blank,
// so row 7 gives «Ana María López» with nothing after it.
TEST(ReadCustomers, NameFromItsParts) {
  testing::TempDir dir;
  auto [got, err] = readCustomers(writeFile(
      dir.path(), "partes.csv",
      "ID,Nombre,Apellido paterno,Apellido materno,CURP\n7,Ana María,López,,LOMA800101MDFPRN09\n"
      "8,,,,\n9,Luis,Ruiz,Paz,\n"));
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(got.size(), 2u);  // the row without a name is no customer
  EXPECT_EQ(got[0].name, "Ana María López");
  EXPECT_EQ(got[0].curp, "LOMA800101MDFPRN09");
  EXPECT_EQ(got[1].name, "Luis Ruiz Paz");
  EXPECT_EQ(got[1].key, "9");
}

// Serial dates come out as day/month/year, while a date typed as text, such as 1945-11-03, stays
// as it is. The name that starts with an equals sign is plain text and must arrive whole.
TEST(ReadCustomers, XlsxFirstSheetWithSerialDates) {
  const std::vector<Expected> want = {
      {"1001", "Víctor Hugo Díaz Becerra", "DIBV760501AE5", "01/05/1976"},
      {"1002", "Elías Herrera Patiño", "", "27/01/1961"},
      {"1003", "María José Núñez", "NUXM900101AB1", "01/01/1900"},
      {"A-7", "=SUMA(1) Ruiz Tapia", "", "1945-11-03"}};
  for (const char* file : {"clientes.xlsx", "compartidos.xlsx"}) {
    SCOPED_TRACE(file);
    auto [got, err] = readCustomers(dataDir() / file);
    ASSERT_TRUE(err.ok()) << err.message();
    expectCustomers(got, want);
  }
  // Fields the sheet does not fill are empty strings, not errors; here the customer has no key and
  // no birth date.
  auto [inl, err] = readCustomers(dataDir() / "inline.xlsx");
  ASSERT_TRUE(err.ok()) << err.message();
  expectCustomers(inl, {{"", "Grupo Alfa", "GAL900101AB1", ""}});
}

TEST(ReadCustomers, UnusableFilesGiveOneClearLine) {
  testing::TempDir dir;
  // Starts with the signature of a zip entry but goes on with filler, so it looks like a workbook
  // and fails only on being opened.
  std::string zipHead = "PK\x03\x04";
  zipHead += std::string(200, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The PNG case passes its length, 16, because the literal holds zero bytes that would end it
  // early. An empty file gets the same message as one without a name header. In texto.xlsx the
  // content would do as a CSV, but the extension makes the reader demand a workbook.
  const Case cases[] = {
      {"sin_nombre.csv", "Cliente,RFC,CURP\n1,ABCD800101AB1,\n", "no tiene columna de nombre"},
      {"vacio.csv", "", "no tiene columna de nombre"},
      {"foto.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "no es un archivo CSV ni XLSX"},
      {"roto.xlsx", zipHead, "XLSX"},
      {"texto.xlsx", "Nombre\nAna\n", "no es un libro XLSX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, err] = readCustomers(writeFile(dir.path(), c.name, c.bytes));
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err.message().find(c.says), std::string::npos) << err.message();
    // The file name has to appear in the message whatever went wrong, so the officer knows which
    // file is meant.
    EXPECT_NE(err.message().find(std::string("«") + c.name + "»"), std::string::npos);
  }
  auto [none, err] = readCustomers(dir.path() / "no_existe.csv");
  EXPECT_NE(err.message().find("no se pudo leer la cartera de clientes «no_existe.csv»"),
            std::string::npos);
}

TEST(ReadCustomers, HugeFileRefusedWithoutReadingIt) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "enorme.csv";
  { std::ofstream(p) << "Nombre\nAna\n"; }
  // One byte over the limit is the smallest size that must be refused. The block above has closed
  // the stream, so its text is on disk before the size changes.
  fs::resize_file(p, kMaxFileBytes + 1);  // sparse: nothing of it is written
  auto [got, err] = readCustomers(p);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("pesa más de 256 MB"), std::string::npos) << err.message();
}

TEST(ReadCustomers, MoreCustomersThanTheProgramHoldsRefused) {
  const std::string csv = "Nombre\nAna\nLuis\n\nEva\n";
  // The bound is passed in, so three rows can stand for the real limit. The blank line does not
  // count: Ana, Luis and Eva make exactly three and are accepted, and Sara as the fourth is
  // refused.
  auto [three, ok] = readCustomersBounded(csv, "todos.csv", 3);
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(three.size(), 3u);
  auto [got, err] = readCustomersBounded(csv + "Sara\n", "todos.csv", 3);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(),
            "la cartera de clientes «todos.csv» tiene más de 3 clientes, más de lo "
            "que el programa admite");
  EXPECT_EQ(groupThousands(static_cast<int64_t>(kMaxRows)), "2 000 000");
}

// Oversized input is cut, not refused. The header has more than twice the permitted columns and
// the name three times the permitted bytes; since the cut falls among one-byte letters, exactly
// kMaxCellBytes remain.
TEST(ReadCustomers, CellsAndRowsAreBounded) {
  std::string longName(3 * kMaxCellBytes, 'A');
  longName += "ñ";
  std::string csv = "Nombre," + std::string(kMaxColumns * 2, ',') + "\n" + longName + "\n";
  auto [got, err] = readCustomersFrom(csv, "largo.csv");
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name.size(), kMaxCellBytes);
}

TEST(ReadCustomers, XlsxBombIsStoppedByTheInflateBound) {
  // One sheet entry of blanks that inflates far beyond what the file's size allows.
  std::string zip(1 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // The option is addressed to the zip format, so that format has to be chosen first.
  archive_write_set_options(a, "zip:compression=deflate");
  ASSERT_EQ(archive_write_open_memory(a, zip.data(), zip.size(), &used), ARCHIVE_OK);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "xl/worksheets/sheet1.xml");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  const std::string head = "<worksheet><sheetData>", blanks(1 << 20, ' ');
  archive_entry_set_size(e,
                         static_cast<la_int64_t>(head.size() + kMinXmlAllowance + blanks.size()));
  ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
  archive_write_data(a, head.data(), head.size());
  // The <= gives one block more than the allowance needs: were it four blocks, n would run from 0
  // to 4 and write five. Blanks deflate so well that the result still fits the buffer of 1 MiB.
  for (size_t n = 0; n <= kMinXmlAllowance; n += blanks.size()) {
    archive_write_data(a, blanks.data(), blanks.size());
  }
  archive_entry_free(e);
  archive_write_free(a);
  // Has to follow archive_write_free, which closes the archive and writes the zip directory at its
  // end; only then does used hold the final length.
  zip.resize(used);
  auto [got, err] = readCustomersFrom(zip, "bomba.xlsx");
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("se expande más"), std::string::npos) << err.message();
}

TEST(ReadCustomers, DatesInEveryFormTheFilesUse) {
  // Dates become the number yyyymmdd, and 0 means no usable date. Serial 27881 is 1 May 1976 and
  // 3000 is 18 March 1908, but 60, 61 and 01/01/1900 are turned down. A bare 1980 gives 0 as well:
  // it could be a year as easily as a serial. Days are checked against the month and leap year, so
  // 29/02/2001 fails, and a time after the date is ignored.
  const std::pair<const char*, int32_t> cases[] = {{"01/05/1976", 19760501},
                                                   {"1/5/1976", 19760501},
                                                   {"1976-05-01", 19760501},
                                                   {"01-05-1976", 19760501},
                                                   {"1976/05/01", 19760501},
                                                   {"27881", 19760501},
                                                   {"27881.0", 19760501},
                                                   {"1976-05-01 00:00:00", 19760501},
                                                   {"01/05/1976 0:00", 19760501},
                                                   {"60", 0},
                                                   {"61", 0},
                                                   {"01/01/1900", 0},
                                                   {"3000", 19080318},
                                                   {"29/02/2001", 0},
                                                   {"31/04/1980", 0},
                                                   {"1980", 0},
                                                   {"", 0},
                                                   {"no sé", 0},
                                                   {"01/05/76", 19760501},
                                                   {"1/2/3/4", 0},
                                                   {"13/13/1980", 0}};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(parseDate(text), want) << text;
  }
  EXPECT_EQ(serialToDate("27881"), "01/05/1976");
  // Text that is already a date is no serial, and the empty result says so.
  EXPECT_EQ(serialToDate("12/05/1976"), "");
}

}  // namespace
}  // namespace orvelo::screening
