// «Coincidencias» as the officer opens it: the CSV with one date form, and the workbook
// beside it opened by the real spreadsheet program.
#include <gtest/gtest.h>

#include "base/csv.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "tests/support/office.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::screening {
namespace {

namespace fs = std::filesystem;

// Screens three customers against an extract naming the same three people, then checks the outcome
// twice: as CSV text, and as the .xlsx of the same name, converted by the spreadsheet program so
// that cell types and shown text can be read. Both outputs are compared with one table of wanted
// values, looked up by customer name, and cells are found by column title. The CSV is read first
// because its row count is what the workbook is measured against.
std::vector<std::vector<std::string>> csvRows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  forEachCsvRow(decodeText(bytes), ',', [&](const std::vector<std::string>& r) {
    rows.push_back(r);
    return true;
  });
  return rows;
}

// An unknown title is a non-fatal failure, because gtest's fatal assertions cannot be used in a
// function that returns a value. The 0 returned after it is still an index, so the caller goes on
// with the first column.
size_t column(std::string_view name) {
  for (size_t i = 0; i < matchColumns.size(); ++i) {
    if (matchColumns[i] == name) return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

TEST(MatchesFiles, OneDateFormKeysExactAndAWorkbookBeside) {
  testing::TempDir dir;
  const fs::path acc = dir.path() / "Cuenta";
  fs::create_directories(acc);
  const base::CsvStyle style{.crlf = true, .quoteAll = true};
  std::string extract(base::kUtf8Bom);
  extract += base::csvRecord(
      {"Nombre", "Alias", "RFC", "CURP", "Fecha de nacimiento", "Acción", "No. de oficio",
       "Fecha del oficio", "ID aviso", "Documento", "Revisar", "Archivo"},
      style);
  for (const auto& [name, birth] : {std::pair{"ANA LOPEZ NUÑEZ", "20/05/1977"},
                                    {"LUIS RUIZ PAZ", "25/06/1985"},
                                    {"EVA SOTO MAR", "03/02/2005"}}) {
    extract += base::csvRecord({name, "", "", "", birth, "Agregar", "110/F/A-1/2026", "18/12/2026",
                                "A1", "Oficio 1", "", "Oficio 1.pdf"},
                               style);
  }
  testing::spit(acc / "Extracto de oficios (acumulado).csv", extract);
  // Birth dates come in three forms, and the keys are ones a spreadsheet easily damages: leading
  // zeros, 19 digits (more than a double holds exactly) and a leading equals sign.
  const fs::path cartera = dir.path() / "cartera.csv";
  testing::spit(cartera,
                "Clave de cliente,Nombre,Fecha de nacimiento\n"
                "000123,Ana López Núñez,20/05/77\n"
                "1234567890123456789,Luis Ruiz Paz,1985-06-25\n"
                "=0045678,Eva Soto Mar,03/02/05\n");

  const ScreenResult r = screenAccount({acc, cartera, base::TimePoint{}});
  ASSERT_EQ(r.problem, "");
  ASSERT_EQ(r.total(), 3);
  const auto rows = csvRows(testing::slurp(r.file));
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    std::string key, birth, revisar;
  };
  // The year 77 becomes 1977 without remark, whereas 05 becomes 2005 and leaves a note in
  // «Revisar». The key =0045678 gains an apostrophe, which keeps a spreadsheet from taking the CSV
  // cell for a formula.
  std::map<std::string, Want> want = {
      {"Ana López Núñez", {"000123", "20/05/1977", ""}},
      {"Luis Ruiz Paz", {"1234567890123456789", "25/06/1985", ""}},
      {"Eva Soto Mar",
       {"'=0045678", "03/02/2005",
        "año de dos cifras en la fecha de nacimiento del cliente: «03/02/05» se leyó "
        "03/02/2005"}}};
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const std::string name = row[column("Nombre del cliente")];
    SCOPED_TRACE(name);
    // Has to stop the test on an unknown name: want[name] would insert an empty entry and compare
    // against that.
    ASSERT_EQ(want.count(name), 1u);
    EXPECT_EQ(row[column("Clave de cliente")], want[name].key);
    EXPECT_EQ(row[column("Fecha de nacimiento del cliente")], want[name].birth);
    EXPECT_EQ(row[column("Revisar")], want[name].revisar);
    EXPECT_EQ(row[column("Nivel")], "Coincidencia exacta");
    EXPECT_NE(row[column("Coincide en")].find("Fecha de nacimiento"), std::string::npos);
  }

  const fs::path book = fs::path(r.file).replace_extension(".xlsx");
  ASSERT_TRUE(fs::exists(book));
  testing::Office office(dir.path() / "office");
  const auto sheets = testing::readFods(office.convert(book, "fods"));
  ASSERT_EQ(sheets.size(), 1u);
  const auto& s = sheets[0];
  ASSERT_EQ(s.size(), rows.size());
  for (size_t i = 0; i < matchColumns.size(); ++i) EXPECT_EQ(s[0][i].text, matchColumns[i]);
  for (size_t i = 1; i < s.size(); ++i) {
    for (const auto& c : s[i]) EXPECT_EQ(c.formula, "");
    const std::string name = s[i][column("Nombre del cliente")].text;
    SCOPED_TRACE(name);
    ASSERT_EQ(want.count(name), 1u);
    std::string key = want[name].key;
    if (key.starts_with("'")) key.erase(0, 1);  // the workbook needs no guard: it is text
    // As a number, 1234567890123456789 would be rounded to a double and 000123 would lose its
    // zeros.
    EXPECT_EQ(s[i][column("Clave de cliente")].type, "string");
    EXPECT_EQ(s[i][column("Clave de cliente")].text, key);
    for (const char* date : {"Fecha de nacimiento del cliente", "Fecha de nacimiento en el oficio",
                             "Fecha del oficio"}) {
      EXPECT_EQ(s[i][column(date)].type, "date") << date;
    }
    EXPECT_EQ(s[i][column("Fecha de nacimiento del cliente")].text, want[name].birth);
    EXPECT_EQ(s[i][column("Fecha del oficio")].text, "18/12/2026");
    EXPECT_EQ(s[i][column("Revisar")].text, want[name].revisar);
  }
}

}  // namespace
}  // namespace orvelo::screening
