/*
 * Feeds short lists of text lines to the parser's table steps and compares what comes back with
 * hand-written expectations. rowsFrom turns numbered or bare lines into records, mergeRows joins
 * neighbouring records that belong together, and section and sectionHeader cut out the lines below
 * a marker or a heading. The expected records come from one small builder and are compared with
 * ==, and a printer makes a mismatch readable field by field.
 */
#include <gtest/gtest.h>

#include "parser/internal.hpp"

namespace orvelo::parser {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay outside the
// unnamed namespace below; moved in there it would no longer be found and failures would lose the
// field names.
void PrintTo(const Record& r, std::ostream* os) {
  *os << "{Nombre=" << r.Nombre << " | Alias=" << r.Alias << " | RFC=" << r.RFC
      << " | CURP=" << r.CURP << " | FechaNac=" << r.FechaNac << " | Revisar=" << r.Revisar << "}";
}

namespace {

// Five of the six arguments are plain strings in a fixed order, so swapping two still compiles.
// Leaving out revisar means the record is expected to carry no review flag.
Record row(std::string nombre, std::string alias, std::string rfc, std::string curp,
           std::string nac, std::string revisar = "") {
  Record r;
  r.Nombre = std::move(nombre);
  r.Alias = std::move(alias);
  r.RFC = std::move(rfc);
  r.CURP = std::move(curp);
  r.FechaNac = std::move(nac);
  r.Revisar = std::move(revisar);
  return r;
}

TEST(RowsFrom, WorkedExample) {
  // The bare key line after entry 3 goes to entry 4: entry 3 already has CNO0501013H2, so the key
  // waits for PEDRO SOTO VEGA. Its ']' is read as 1, giving ABCD800111XY1, and that guess earns
  // the flag. Entry 3 also shows a name joined over two lines and losing its final point.
  Lines lines{
      "1. JUAN PEREZ LOPEZ ABCD800101XY1 01/02/1980",
      "2. MARIA GOMEZ RUIZ (A) LA GUERA",
      "AEIO850101MDFBCD09",
      "3. COMERCIALIZADORA DE ALIMENTOS",
      "DEL NORTE S.A. DE C.V. CNO0501013H2",
      "ABCD8001]1XY1",
      "4. PEDRO SOTO VEGA",
  };
  std::vector<Record> want{
      row("JUAN PEREZ LOPEZ", "", "ABCD800101XY1", "", "01/02/1980"),
      row("MARIA GOMEZ RUIZ", "LA GUERA", "", "AEIO850101MDFBCD09", ""),
      row("COMERCIALIZADORA DE ALIMENTOS DEL NORTE S.A. DE C.V", "", "CNO0501013H2", "", ""),
      row("PEDRO SOTO VEGA", "", "ABCD800111XY1", "", "", "RFC dudoso (OCR)"),
  };
  EXPECT_EQ(rowsFrom(lines), want);
}

// Doubtful keys are kept and flagged, not dropped: ABCD800230XY1 holds 800230, a 30 February, and
// TI9302085M8 has 11 characters where a company's RFC has 12. A clear misreading such as
// 7MF910501326 is repaired to TMF910501326 without a flag. In the first case the RFC is still
// lifted out of the middle of the alias, while the date stays in it and FechaNac is empty.
TEST(RowsFrom, EdgeCases) {
  struct Case {
    const char* what;
    Lines lines;
    std::vector<Record> want;
  } cases[] = {
      {"an alias without an end runs to the end of its line, date included",
       {"1. JUAN PEREZ LOPEZ ALIAS EL GATO ABCD800101XY1 01/02/1980"},
       {row("JUAN PEREZ LOPEZ", "EL GATO 01/02/1980", "ABCD800101XY1", "", "")}},
      {"a list number 1.- stays in front of the name",
       {"1.- JUAN PEREZ LOPEZ ABCD800101XY1"},
       {row("1.- JUAN PEREZ LOPEZ", "", "ABCD800101XY1", "", "")}},
      {"identifiers first, then the name (rule A)",
       {"ABCD800101XY1", "JUAN PEREZ LOPEZ"},
       {row("JUAN PEREZ LOPEZ", "", "ABCD800101XY1", "", "")}},
      {"name first, then a nameless row with the keys",
       {"JUAN PEREZ LOPEZ", "ABCD800101XY1 AEIO850101HDFBCD09 01/02/1980"},
       {row("JUAN PEREZ LOPEZ", "", "ABCD800101XY1", "AEIO850101HDFBCD09", "01/02/1980")}},
      {"a single-word name line is skipped", {"3. COMERCIALIZADORA"}, {}},
      {"a doubtful CURP is flagged",
       {"JUAN PEREZ LOPEZ AEIO850101HQQBCD09"},
       {row("JUAN PEREZ LOPEZ", "", "", "AEIO850101HQQBCD09", "", "CURP dudosa (OCR)")}},
      {"an invalid RFC is flagged",
       {"JUAN PEREZ LOPEZ ABCD800230XY1"},
       {row("JUAN PEREZ LOPEZ", "", "ABCD800230XY1", "", "", "RFC dudoso (OCR)")}},
      {"a name line with a date and no key gives no name",
       {"FECHA DE NACIMIENTO 01/02/1980"},
       {row("", "", "", "", "01/02/1980")}},
      {"an alias line adds to the last record",
       {"JUAN PEREZ LOPEZ ABCD800101XY1", "(A) EL GATO"},
       {row("JUAN PEREZ LOPEZ", "EL GATO", "ABCD800101XY1", "", "")}},
      {"two pending names become two records",
       {"JUAN PEREZ LOPEZ", "MARIA GOMEZ RUIZ"},
       {row("JUAN PEREZ LOPEZ", "", "", "", ""), row("MARIA GOMEZ RUIZ", "", "", "", "")}},
      {"a lower-case CURP is taken out of the name",
       {"JUAN PEREZ LOPEZ aeio850101hdfbcd09"},
       {row("JUAN PEREZ LOPEZ", "", "", "AEIO850101HDFBCD09", "")}},
      {"nothing at all", {}, {}},
      {"a company's key with a digit read for a letter is its key, not part of its name",
       {"TECNOLOGÍAS METÁLICAS DE LA FRONTERA S.A. DE C.V. 7MF910501326"},
       {row("TECNOLOGÍAS METÁLICAS DE LA FRONTERA S.A. DE C.V", "", "TMF910501326", "", "")}},
      {"a key that lost a character is kept as read, flagged, out of the name",
       {"2 TRANSPORTES INTEGRALES DEL ISTMO, S.A.P.I. DE C.V. TI9302085M8"},
       {row("TRANSPORTES INTEGRALES DEL ISTMO, S.A.P.I. DE C.V", "", "TI9302085M8", "", "",
            "RFC dudoso (OCR)")}},
      {"the rest of a heading whose first title the scan misread is no name",
       {"e CURP FECHA DE NACIMIENTO", "ÁNGELES JUÁREZ PEÑA", "JUPA800101MDFRXN09"},
       {row("ÁNGELES JUÁREZ PEÑA", "", "", "JUPA800101MDFRXN09", "")}},
  };
  for (const auto& c : cases) EXPECT_EQ(rowsFrom(c.lines), c.want) << c.what;
}

TEST(MergeRows, Rules) {
  // The name breaks off at DEL and has no legal form yet, which lets the next row continue it; the
  // two names are joined with one space and the key comes from the second row.
  auto company = row("GRUPO CONSTRUCTOR DEL", "", "", "", "");
  auto form = row("NORTE S.A. DE C.V.", "", "GCN050101AB1", "", "");
  EXPECT_EQ(mergeRows({company, form}),
            std::vector<Record>{
                row("GRUPO CONSTRUCTOR DEL NORTE S.A. DE C.V.", "", "GCN050101AB1", "", "")});
  // A first row that already carries its legal form is not continued.
  auto formed = row("GRUPO CONSTRUCTOR S.A.", "", "", "", "");
  EXPECT_EQ(mergeRows({formed, form}).size(), 2u);
  // Rule B takes the CURP and date only when the named row has none.
  auto named = row("JUAN PEREZ LOPEZ", "", "", "AEIO850101HDFBCD09", "");
  // OTRA differs from the CURP of the named row, so an overwrite would show. The date does move
  // over, because the named row has none, and the RFC brings its flag along.
  auto keys = row("", "", "ABCD800101XY1", "OTRA", "01/02/1980", "RFC dudoso (OCR)");
  EXPECT_EQ(mergeRows({named, keys}),
            std::vector<Record>{row("JUAN PEREZ LOPEZ", "", "ABCD800101XY1", "AEIO850101HDFBCD09",
                                    "01/02/1980", "RFC dudoso (OCR)")});
  EXPECT_TRUE(mergeRows({}).empty());
}

TEST(Section, AfterTheStartMarker) {
  Lines lines{"Preámbulo",      "Se comunica que SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:",
              "1. JUAN",        "2. MARÍA",
              "=====PAGE=====", "3. PEDRO"};
  // What follows the marker on its own line is just ":", too short to count, so the result starts
  // at the next line. The end marker matches as part of a longer line, and that line is left out.
  EXPECT_EQ(section(lines, "BLOQUEADAS A", {"=====PAGE"}), (Lines{"1. JUAN", "2. MARÍA"}));
  // The rest of the start line counts when it is longer than three bytes, also after accents.
  Lines accented{"Él, Ñandú y José: SIGUIENTE PERSONA JUAN PEREZ", "ANA"};
  // Three accented letters before the marker shrink from two bytes to one when folded, so an
  // offset counted in folded text would fall three bytes early in the line as written.
  EXPECT_EQ(section(accented, "SIGUIENTE PERSONA", {}), (Lines{"JUAN PEREZ", "ANA"}));
  EXPECT_TRUE(section(lines, "NO ESTA", {}).empty());
  Lines many{"NOMBRE"};
  for (int i = 0; i < 70; ++i) many.push_back("linea " + std::to_string(i));
  Lines cut = section(many, "NOMBRE", {});
  // Without an end marker the cut stops by itself: the start line adds nothing, and "linea 0" to
  // "linea 60" make 61 lines. The assertion also keeps back() from running on an empty list.
  ASSERT_EQ(cut.size(), 61u);
  EXPECT_EQ(cut.back(), "linea 60");
}

TEST(SectionHeader, AfterTheHeaderLine) {
  Lines lines{"texto", "  Nombre completo / RFC  ", "JUAN PEREZ", "ATENTAMENTE", "ANA"};
  EXPECT_EQ(sectionHeader(lines, {"ATENTAMENTE"}), (Lines{"JUAN PEREZ"}));
  EXPECT_TRUE(sectionHeader(Lines{"NOMBRES: 1", "X"}, {}).empty());  // ':' is no header
  // The heading word has to end where NOMBRE ends; a longer word that begins with it does not open
  // a section.
  EXPECT_TRUE(sectionHeader(Lines{"NOMBREX", "X"}, {}).empty());
  EXPECT_EQ(sectionHeader(Lines{"PERSONA MORAL", "X"}, {}), (Lines{"X"}));
}

}  // namespace
}  // namespace orvelo::parser
