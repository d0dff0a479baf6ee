/*
 * Checks how a person's name is told from the text around it: the alias split off, numbering and
 * stray words trimmed, and lines that hold no name refused. The last tests cover the small helpers
 * that compare words and join aliases and notes. Expected texts are compared exactly, inner spaces
 * included.
 */
#include <gtest/gtest.h>

#include "parser/internal.hpp"

namespace orvelo::parser {
namespace {

// The alias ends at a semicolon, a closing parenthesis, a key or a line break, but not at a comma
// or a date. What follows it stays in the name part, with the gap left as it is; only the outer
// ends are trimmed.
TEST(SplitAlias, Cases) {
  struct Case {
    std::string in, name, alias;
  } cases[] = {
      {"JUAN PEREZ (A) EL GATO; ABCD800101XY1", "JUAN PEREZ   ; ABCD800101XY1", "EL GATO"},
      {"JUAN PEREZ (ALIAS EL GATO) ABCD800101XY1", "JUAN PEREZ    ABCD800101XY1", "EL GATO"},
      {"JUAN PEREZ ALIAS EL GATO ABCD800101XY1", "JUAN PEREZ  ABCD800101XY1", "EL GATO"},
      {"COMERCIAL SA CONOCIDA COMO RFC ABC800101XY1", "COMERCIAL SA  ABC800101XY1", ""},
      {"ANA RUIZ ALIAS: CURP AEIO850101HDFBCD09", "ANA RUIZ  AEIO850101HDFBCD09", ""},
      {"JUAN PEREZ LOPEZ", "JUAN PEREZ LOPEZ", ""},
      {"Pedro también conocido como «El Flaco»", "Pedro", "«El Flaco»"},
      {"MARIA A.K.A. LA GUERA, 01/02/1980", "MARIA", "LA GUERA, 01/02/1980"},
      {"JOSE AKA PEPE\nSEGUNDA LINEA", "JOSE   \nSEGUNDA LINEA", "PEPE"},
  };
  for (const auto& c : cases) {
    NameAlias na = splitAlias(c.in);
    EXPECT_EQ(na.name, c.name) << c.in;
    EXPECT_EQ(na.alias, c.alias) << c.in;
  }
}

// Trimming goes word by word, so "1. -" is removed while the glued "1.-" stays. A lone X or a
// lower-case letter goes from the end, but a final Y is kept, and a text of nothing but such
// letters ends up empty.
TEST(CleanName, StripsNoiseAtBothEnds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"1. - JUAN PEREZ LOPEZ, ", "JUAN PEREZ LOPEZ"},
      {"DE LA ROSA MARIA Y", "ROSA MARIA Y"},
      {"Nombre: JUAN PEREZ a", "JUAN PEREZ"},
      {"1.- JUAN PEREZ", "1.- JUAN PEREZ"},
      {"1 JUAN PEREZ", "JUAN PEREZ"},
      {"-12. JUAN PEREZ X", "JUAN PEREZ"},
      {"99999999999999999999 JUAN", "99999999999999999999 JUAN"},  // no 64-bit integer
      {"  \"ÁVILA\tÑUÑEZ\"  ", "ÁVILA ÑUÑEZ"},
      {"a b c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanName(c.in), c.want) << c.in;
}

// JUAN and PEREZ pass in the first case, so in JUAN ORVELINDO PEREZ it is the middle word that
// gets the line refused. LICONA shows that a title must be a word of its own, not just the first
// letters of one.
TEST(IsNameLine, Cases) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"JUAN PEREZ LOPEZ", true},
      {"1. JUAN PEREZ LOPEZ ABCD800101XY1", true},
      {"Juan Pérez López", false},
      {"ANA LEE", false},
      {"PEREZ ALIAS CON RFC", false},
      {"ATENTAMENTE", false},
      {"ATE TAMENTE EL JEFE", false},
      {"COMERCIALIZADORA", false},
      {"JUAN ORVELINDO PEREZ", false},
      {"MARIA TANDRILEZ LOPEZ", false},
      {"ABC DEF GHI", false},  // longest word under four characters
      // The addressee, the signer and the copy line carry a professional title.
      {"C.P. ARMANDO BALDERAS PLASCENCIA", false},
      {"1. Lic. JUAN PEREZ LOPEZ", false},
      {"MTRA. GRACIELA BALDERAS MALDONADO", false},
      {"LICONA PEREZ JUAN", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNameLine(c.in), c.want) << c.in;
}

// The size is asserted first because a shorter list would make the indexing below invalid. A
// marker added to the list changes the count here.
TEST(NonNameMarkers, ThirtyFourWithTheSignerSecondAndThird) {
  const auto& m = nonNameMarkers();
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(m[0], "PAGINA");
  EXPECT_EQ(m[1], kSignerName.given);
  EXPECT_EQ(m[2], kSignerName.surname);
  EXPECT_EQ(m.back(), "ATENTAMENTE");
}

// Initials must come in the order of the words, with DE and LAS passed over, so ONU fits and OUN
// does not. Connectors count only in capitals, even before a comma.
TEST(WordTests, AcronymAndConnector) {
  EXPECT_TRUE(acronymFits("ORGANIZACION DE LAS NACIONES UNIDAS", "ONU"));
  EXPECT_FALSE(acronymFits("ORGANIZACION DE LAS NACIONES UNIDAS", "OUN"));
  EXPECT_TRUE(acronymFits("(ORGANIZACION) , NACIONES. UNIDAS", "ONU"));
  EXPECT_TRUE(endsWithConnector("SEGUNDO ALIAS DE LA"));
  EXPECT_TRUE(endsWithConnector("ALIAS DEL,"));
  EXPECT_FALSE(endsWithConnector("ALIAS de"));
  EXPECT_FALSE(endsWithConnector(""));
}

// A new alias is dropped only when it equals the whole text so far, ignoring case: "A; B" joined
// with "A" still gains a second A.
TEST(Joins, NotesAndAliases) {
  EXPECT_EQ(joinAlias("EL GATO", "el gato"), "EL GATO");
  EXPECT_EQ(joinAlias("EL GATO", "GATO"), "EL GATO; GATO");
  EXPECT_EQ(joinAlias("A; B", "A"), "A; B; A");
  EXPECT_EQ(joinAlias("", "B"), "B");
  EXPECT_EQ(joinAlias("A", ""), "A");
  EXPECT_EQ(joinNote("RFC dudoso (OCR)", "RFC dudoso (OCR)"), "RFC dudoso (OCR)");
  EXPECT_EQ(joinNote("RFC dudoso (OCR)", "CURP dudosa (OCR)"),
            "RFC dudoso (OCR); CURP dudosa (OCR)");
  EXPECT_EQ(joinNote("", "X"), "X");
  EXPECT_EQ(joinNote("X", ""), "X");
}

}  // namespace
}  // namespace orvelo::parser
