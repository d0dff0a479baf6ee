// A workbook opened by the real spreadsheet program: the keys it shows are the keys written,
// its dates are dates, and nothing in it is a formula.
#include <gtest/gtest.h>

#include "sheet/sheet.hpp"
#include "tests/support/office.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::sheet {
namespace {

// Writes a table of awkward rows as an xlsx, has the office program convert that file to fods, and
// checks the cells read back from it. The same rows array feeds both the table and the
// expectations, so a value changed on the way shows up as a mismatch. Sheet row 0 is the header,
// which puts rows[i] at s[i + 1]. The size checks are ASSERTs because the indexing after them
// relies on those sizes.
TEST(WorkbookInOffice, KeysStayTextDatesStayDatesNothingRuns) {
  struct Row {
    std::string key, name;
    Date birth;
    std::string note;
  };
  const Row rows[] = {
      {"000123", "Ana López Núñez", {1977, 5, 20}, "=1+1"},
      {"0045678", "Grupo Alfa, S.A. de C.V.", {2005, 2, 3}, "+cmd|' /C calc'!A0"},
      {"1234567890123456789", "Luis \"el Güero\" Ruiz", {1930, 1, 1}, "-2+3"},
      {"00000000000000000001", "María;Paz", {2000, 2, 29}, "@SUMA(1+1)"},
      {"1.5E+3", "Eva\nSegunda línea", {1900, 1, 1}, "_x0041_"},
  };
  Table t{"Coincidencias", {"Clave de cliente", "Nombre", "Fecha de nacimiento", "Nota"}, {}};
  for (const auto& r : rows) t.rows.push_back({r.key, r.name, r.birth, r.note});

  testing::TempDir dir;
  const auto file = dir.path() / "Coincidencias.xlsx";
  ASSERT_TRUE(writeWorkbook(file, t).ok());
  testing::Office office(dir.path() / "office");
  const auto fods = office.convert(file, "fods");
  ASSERT_FALSE(fods.empty());
  const auto sheets = testing::readFods(fods);
  ASSERT_EQ(sheets.size(), 1u);
  const testing::OfficeSheet& s = sheets[0];
  ASSERT_EQ(s.size(), std::size(rows) + 1);
  for (size_t i = 0; i < t.header.size(); ++i) EXPECT_EQ(s[0][i].text, t.header[i]);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].key);
    const auto& got = s[i + 1];
    ASSERT_EQ(got.size(), 4u);
    for (const auto& c : got) EXPECT_EQ(c.formula, "");
    EXPECT_EQ(got[0].type, "string");
    EXPECT_EQ(got[0].text, rows[i].key);
    EXPECT_EQ(got[1].text, rows[i].name);
    EXPECT_EQ(got[3].type, "string");
    EXPECT_EQ(got[3].text, rows[i].note);
  }
  // Dates the calendar of spreadsheets agrees on are dates, shown day first.
  const std::pair<std::string, std::string> dates[] = {{"1977-05-20", "20/05/1977"},
                                                       {"2005-02-03", "03/02/2005"},
                                                       {"1930-01-01", "01/01/1930"},
                                                       {"2000-02-29", "29/02/2000"}};
  // dates[i] goes with rows[i], so the two arrays must keep the same order. Cutting the value to
  // ten characters compares the yyyy-mm-dd part alone, whatever time might follow it.
  for (size_t i = 0; i < std::size(dates); ++i) {
    EXPECT_EQ(s[i + 1][2].type, "date");
    EXPECT_EQ(s[i + 1][2].value.substr(0, 10), dates[i].first);
    EXPECT_EQ(s[i + 1][2].text, dates[i].second);
  }
  // The fifth row, 1 January 1900, has to come back as text: spreadsheet programs disagree on the
  // serials before 1 March 1900, since some count a 29 February 1900 that never was.
  EXPECT_EQ(s[5][2].type, "string");
  EXPECT_EQ(s[5][2].text, "01/01/1900");
}

}  // namespace
}  // namespace orvelo::sheet
