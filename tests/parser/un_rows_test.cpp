/*
 * Runs unRows over lines shaped like entries of a UN list, where name, aliases, labels and dates
 * each sit on lines of their own. One test checks how lines are shared out between name and alias,
 * the other which date is taken as the birth date. Each case in the first also expects the same
 * fixed review note on its records.
 */
#include <gtest/gtest.h>

#include "parser/internal.hpp"

namespace orvelo::parser {
namespace {

const char* kNote = "Lista de la ONU: verificar nombre y alias contra el PDF";

struct Want {
  std::string nombre, alias;
};

// An acronym closes a name or alias when its letters are the initials of the words before it,
// small words skipped: ONU for Organizacion, Naciones, Unidas, and FLN for Frente, Liberacion,
// Nacional. Once the name is closed, a plain line becomes an alias; otherwise it joins the name.
// Aliases are joined with "; ". An alias ending in a connector such as LA takes in the next line.
TEST(UnRows, Entries) {
  struct Case {
    const char* what;
    Lines lines;
    std::vector<Want> want;
  } cases[] = {
      {"bullets, a connector continues the alias, labels and dates skipped",
       {"NOMBRE", "UNA ORGANIZACION", "ALIAS DE BUENA CALIDAD", "A) PRIMER ALIAS",
        "B) SEGUNDO ALIAS DE LA", "COSTA", "FECHA DE NACIMIENTO", "01/02/1970", "NACIONALIDAD"},
       {{"UNA ORGANIZACION", "PRIMER ALIAS; SEGUNDO ALIAS DE LA COSTA"}}},
      {"a plain line after the aliases joins the name",
       {"AHMED SALIM", "a) EL JEQUE", "SUDANESA"},
       {{"AHMED SALIM SUDANESA", "EL JEQUE"}}},
      {"an acronym that spells the name closes it; later lines are aliases",
       {"ORGANIZACION DE LAS NACIONES UNIDAS (ONU)", "OTRO NOMBRE", "a) TERCERO"},
       {{"ORGANIZACION DE LAS NACIONES UNIDAS (ONU)", "OTRO NOMBRE; TERCERO"}}},
      {"an acronym that spells the alias ends the alias",
       {"AL QAIDA", "a) FRENTE DE LIBERACION", "NACIONAL (FLN)", "NUEVO RENGLON"},
       {{"AL QAIDA NUEVO RENGLON", "FRENTE DE LIBERACION NACIONAL (FLN)"}}},
      {"only labels and dates", {"NOMBRE", "FECHA DE NACIMIENTO", "01/02/1970"}, {}},
      {"French repairs at the very start too",
       {"POLIR LA PAIX", "a) P0UR LE PEUPLE FRANCAIS"},
       {{"POUR LA PAIX", "POUR LE PEUPLE FRANÇAIS"}}},
      {"a long line that merely starts with a label is not one",
       {"NOMBRE DE LA ORGANIZACION ARMADA"},
       {{"NOMBRE DE LA ORGANIZACION ARMADA", ""}}},
      {"accents fold away", {"Jalil Ḥaqqānī Ñúñez"}, {{"JALIL ḤAQQĀNĪ ÑUÑEZ", ""}}},
  };
  for (const auto& c : cases) {
    auto got = unRows(c.lines);
    // Has to be an assertion: the loop below indexes c.want by the size of got, so differing sizes
    // could read past its end. A failure here also ends the test, leaving later cases unrun.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Nombre, c.want[i].nombre) << c.what;
      EXPECT_EQ(got[i].Alias, c.want[i].alias) << c.what;
      EXPECT_EQ(got[i].Revisar, kNote) << c.what;
    }
  }
}

TEST(UnRows, BirthDateUnderItsLabel) {
  // The label may be split over two lines, and the first date after it wins over a second one. Day
  // and month are padded to two digits, so 1/9/1961 becomes 01/09/1961, and the letter O in
  // 07/O3/1986 is read as zero.
  struct Case {
    Lines lines;
    std::string want;
  } cases[] = {
      {{"AHMED SALIM", "FECHA DE NACIMIENTO", "1/9/1961", "NACIONALIDAD"}, "01/09/1961"},
      {{"AHMED SALIM", "FECHA DE", "NACIMIENTO", "19/09/1961", "02/03/1962"}, "19/09/1961"},
      // A date under another label is no birth date.
      {{"AHMED SALIM", "DESIGNACION", "19/09/2001"}, ""},
      // Letters read for its digits: still the date, and no part of the name.
      {{"AHMED SALIM", "FECHA DE NACIMIENTO", "07/O3/1986", "NACIONALIDAD JORDANA"}, "07/03/1986"},
  };
  for (const auto& c : cases) {
    auto got = unRows(c.lines);
    ASSERT_EQ(got.size(), 1u) << c.want;
    EXPECT_EQ(got[0].FechaNac, c.want);
    // Compares just the eleven characters of AHMED SALIM, so words added behind the name do not
    // fail here; the slash check below then rules out a date among them.
    EXPECT_EQ(got[0].Nombre.substr(0, 11), "AHMED SALIM") << c.want;
    EXPECT_EQ(got[0].Nombre.find('/'), std::string::npos) << c.want;
  }
}

}  // namespace
}  // namespace orvelo::parser
