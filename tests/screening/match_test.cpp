// Which customers are the persons of a letter, and how sure that is.
#include <gtest/gtest.h>

#include <optional>

#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {
namespace {

// One side of a comparison, filled by position in the table below: a case gives the leading fields
// it needs and the rest stay empty. All six are strings, so a field added in the middle would
// shift the values of the existing cases without a compile error. The alias and revisar fields
// count on the letter's side only, as levelOf doesn't read them from the customer.
struct Side {
  std::string name{}, rfc{}, curp{}, birth{}, alias{}, revisar{};
};

// Compares one customer with one letter entry and gives the level of their match. An empty result
// means that matchCustomers reported nothing, which is not the same as Homonimo, where the names
// meet and a key contradicts them.
std::optional<Level> levelOf(const Side& customer, const Side& letter) {
  std::vector<Customer> cs = {{"1", customer.name, customer.rfc, customer.curp, customer.birth}};
  ExtractEntry e;
  e.nombre = letter.name;
  e.alias = letter.alias;
  e.rfc = letter.rfc;
  e.curp = letter.curp;
  e.fechaNac = letter.birth;
  e.revisar = letter.revisar;
  const auto m = matchCustomers(cs, {e});
  if (m.empty()) return std::nullopt;
  // A pair gives one match at most, even when the customer meets both the name and an alias of the
  // entry, as SILVIA VAZQUEZ does in the table below.
  EXPECT_EQ(m.size(), 1u);
  return m[0].level;
}

// One row of the table; `what` names it in a failure, and an empty `want` means no match is
// expected.
struct Case {
  const char* what;
  Side customer, letter;
  std::optional<Level> want;
};

constexpr auto Exacta = Level::Exacta;
constexpr auto Probable = Level::Probable;
constexpr auto Homonimo = Level::Homonimo;

// Names alone reach Probable. Exacta takes a shared RFC or CURP, or an equal name or alias with
// the same birth date; a merely similar name with that date stays Probable. A ten-character RFC
// needs the name too: PELJ800101 is exact for JUAN PEREZ LOPEZ but only Probable for PEDRO LEAL
// JIMENEZ, and nothing once his birth date differs as well. Where names meet and a key present on
// both sides differs, the pair is a homonym, unless the letter marks its RFC as doubtful or
// another key agrees.
TEST(MatchCustomers, NamePairsAndTheirLevel) {
  // The name cases set how much may differ. One missing word is allowed, so HUGO SALINAS meets
  // HUGO SALINAS PÉREZ, but JUAN alone lacks two. One spelling difference is allowed in a long
  // word, so ESCOBAR meets ESCOVAR, but not together with CEDENO against SEDENO; PERES and PEREZ
  // are too short for it. One of each may come together: JOAQUIN SEDENO still meets JOAQUÍN CEDEÑO
  // ESCOVAR.
  const Case cases[] = {
      // The same person written another way.
      {"word order", {"PÉREZ LÓPEZ JUAN"}, {"JUAN PÉREZ LÓPEZ"}, Probable},
      {"case and accents", {"juan perez lopez"}, {"JUAN PÉREZ LÓPEZ"}, Probable},
      {"Ñ dropped by the core system", {"PATINO GOMEZ MANUEL"}, {"PATIÑO GÓMEZ MANUEL"}, Probable},
      {"Ñ written as NN", {"MUNNOZ RODRIGUEZ ANGEL"}, {"MUÑOZ RODRÍGUEZ ÁNGEL"}, Probable},
      {"missing second surname", {"HUGO SALINAS"}, {"HUGO SALINAS PÉREZ"}, Probable},
      {"missing second surname, other side",
       {"VIRIDIANA PATIÑO DEL ÁNGEL"},
       {"VIRIDIANA PATIÑO"},
       Probable},
      {"particles", {"VIRIDIANA ROSA YAÑEZ"}, {"VIRIDIANA DE LA ROSA YÁÑEZ"}, Probable},
      {"widow's particle", {"MARIA LOPEZ VDA. DE PEREZ"}, {"MARÍA LÓPEZ PÉREZ"}, Probable},
      {"title and a missing surname", {"Lic. Hugo Salinas Pérez"}, {"HUGO SALINAS"}, Probable},
      {"punctuation",
       {"Cervantes-Guerrero, María de Lourdes"},
       {"MARÍA DE LOURDES CERVANTES GUERRERO"},
       Probable},
      {"company suffix with dots",
       {"Tecnologías Digitales de la Sierra SA de CV"},
       {"TECNOLOGÍAS DIGITALES DE LA SIERRA, S.A. DE C.V."},
       Probable},
      {"company suffix spelt out",
       {"DESARROLLOS INMOBILIARIOS DEL ISTMO"},
       {"DESARROLLOS INMOBILIARIOS DEL ISTMO S. DE R.L. DE C.V."},
       Probable},
      {"company suffix letters apart",
       {"SISTEMAS DIGITALES DEL SOCONUSCO S A P I DE C V"},
       {"SISTEMAS DIGITALES DEL SOCONUSCO, S.A.P.I. DE C.V."},
       Probable},
      {"acronym aside",
       {"Consejo Revolucionario del Litoral Norte"},
       {"CONSEJO REVOLUCIONARIO DEL LITORAL NORTE (CRLN)"},
       Probable},
      {"OCR 0 for O", {"ROSA ORTIZ MORENO"}, {"R0SA 0RTIZ MORENO"}, Probable},
      {"OCR 1 for I and 5 for S", {"SILVIA VAZQUEZ PACHECO"}, {"5ILV1A VÁZQUEZ PACHECO"}, Probable},
      {"OCR rn for m", {"SAMUEL CONTRERAS TORRES"}, {"SARNUEL CONTRERAS TORRES"}, Probable},
      {"one letter changed beside RN",
       {"PEDRO HERXANDEZ GUERRERO"},
       {"PEDRO HERNÁNDEZ GUERRERO"},
       Probable},
      {"one letter changed in a long word",
       {"JOAQUIN CEDENO ESCOBAR"},
       {"JOAQUÍN CEDEÑO ESCOVAR"},
       Probable},
      {"one letter dropped in a long word",
       {"REGINA CASTANEDA ESPINOZA"},
       {"REGINA CASTANEDA ESPNOZA"},
       Probable},
      {"two letters swapped in a long word",
       {"ELIZABETH JIMENEZ REYES"},
       {"ELIZABTEH JIMÉNEZ REYES"},
       Probable},
      {"long word broken by a blank",
       {"CUAUHTEMOC TREVIÑO CRUZ"},
       {"CUAUH TÉMOC TREVIÑO CRUZ"},
       Probable},
      {"spelling and a missing surname together",
       {"JOAQUIN SEDENO"},
       {"JOAQUÍN CEDEÑO ESCOVAR"},
       Probable},
      {"surnames joined by a scanner's period",
       {"MARIA GALVAN SILVA"},
       {"MARÍA GALVÁN.SILVA"},
       Probable},
      {"surnames joined by a comma", {"MARIA SILVA GALVAN"}, {"MARÍA SILVA,GALVÁN"}, Probable},
      {"surnames joined by a middle dot", {"MARIA SILVA GALVAN"}, {"MARÍA SILVA·GALVÁN"}, Probable},
      {"a period on the customer's side", {"MARIA GALVAN.SILVA"}, {"MARÍA GALVÁN SILVA"}, Probable},
      {"given names joined by a period",
       {"MA.GUADALUPE SILVA GALVAN"},
       {"MA GUADALUPE SILVA GALVÁN"},
       Probable},
      {"alias", {"EL GUERO"}, {"JUAN PÉREZ LÓPEZ", "", "", "", "EL GÜERO"}, Probable},
      {"second alias",
       {"SILVIA VAZQUEZ"},
       {"SILVIA VÁZQUEZ PACHECO", "", "", "", "LA JEFA; SILVIA VÁZQUEZ"},
       Probable},

      // Identifiers decide.
      {"same RFC", {"J. PÉREZ", "PELJ8001012AA"}, {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"}, Exacta},
      {"RFC without homoclave",
       {"JUAN PEREZ LOPEZ", "PELJ800101"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Exacta},
      {"RFC written with hyphens",
       {"JUAN PEREZ LOPEZ", "pelj-800101-2aa"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Exacta},
      {"same CURP",
       {"JUAN PEREZ", "", "PELJ800101HDFRPN01"},
       {"JUAN PÉREZ LÓPEZ", "", "PELJ800101HDFRPN01"},
       Exacta},
      {"same name and birth date",
       {"JUAN PEREZ LOPEZ", "", "", "1980-01-01"},
       {"JUAN PÉREZ LÓPEZ", "", "", "01/01/1980"},
       Exacta},
      {"company RFC",
       {"OTRO NOMBRE SA", "TDS891206V21"},
       {"TECNOLOGÍAS DIGITALES DE LA SIERRA, S.A. DE C.V.", "TDS891206V21"},
       Exacta},
      {"alias and birth date",
       {"YOLANDA FLORES", "", "", "12/12/1988"},
       {"FLORES ÁLVAREZ YOLANDA", "", "", "12/12/1988", "YOLANDA FLORES"},
       Exacta},
      {"similar name and birth date stays probable",
       {"JUAN PEREZ", "", "", "01/01/1980"},
       {"JUAN PÉREZ LÓPEZ", "", "", "01/01/1980"},
       Probable},
      {"placeholder birth date says nothing",
       {"JUAN PEREZ LOPEZ", "", "", "01/01/1900"},
       {"JUAN PÉREZ LÓPEZ", "", "", "01/01/1980"},
       Probable},
      {"malformed RFC says nothing",
       {"JUAN PEREZ LOPEZ", "N/A"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Probable},

      // Homonyms: the names meet, a key present on both sides does not.
      {"homonym by birth date",
       {"JUAN PEREZ LOPEZ", "", "", "02/01/1980"},
       {"JUAN PÉREZ LÓPEZ", "", "", "01/01/1980"},
       Homonimo},
      {"homonym by RFC",
       {"JUAN PEREZ LOPEZ", "PELJ850101XX1"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Homonimo},
      {"homonym by homoclave",
       {"JUAN PEREZ LOPEZ", "PELJ8001013B7"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Homonimo},
      {"homonym by CURP",
       {"JUAN PEREZ LOPEZ", "", "PELJ800101HJCRPN08"},
       {"JUAN PÉREZ LÓPEZ", "", "PELJ800101HDFRPN01"},
       Homonimo},
      {"same RFC but another birth date is never exact, nor a homonym",
       {"JUAN PEREZ LOPEZ", "PELJ8001012AA", "", "05/05/1985"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA", "", "01/01/1980"},
       Probable},
      {"doubtful RFC of the letter does not contradict",
       {"JUAN PEREZ LOPEZ", "PELJ8001012AB"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA", "", "", "", "RFC dudoso (OCR)"},
       Probable},
      {"doubtful key of the letter leaves its birth date in doubt",
       {"JUAN PEREZ LOPEZ", "", "", "01/01/1981"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8101012AA", "", "01/01/1980", "", "RFC dudoso (OCR)"},
       Probable},
      {"full RFC with another name and birth date",
       {"PEDRO SOTO", "PELJ8001012AA", "", "05/05/1985"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA", "", "01/01/1980"},
       Probable},

      // No match.
      {"other person", {"PEDRO SOTO RUIZ"}, {"JUAN PÉREZ LÓPEZ"}, std::nullopt},
      {"two surnames missing", {"JUAN"}, {"JUAN PÉREZ LÓPEZ"}, std::nullopt},
      {"one shared surname", {"MARIA PEREZ GARCIA"}, {"JUAN PÉREZ LÓPEZ"}, std::nullopt},
      {"short words one letter apart", {"JUAN PERES LOPES"}, {"JUAN PÉREZ LÓPEZ"}, std::nullopt},
      {"two spelling differences",
       {"JOAQUIN CEDENO ESCOBAR"},
       {"JOAQUÍN SEDENO ESCOVAR"},
       std::nullopt},
      {"ten RFC characters and nothing else",
       {"PEDRO LEAL JIMENEZ", "PELJ800101"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA"},
       Probable},
      {"ten RFC characters and another birth date",
       {"PEDRO LEAL JIMENEZ", "PELJ800101", "", "02/02/1970"},
       {"JUAN PÉREZ LÓPEZ", "PELJ8001012AA", "", "01/01/1980"},
       std::nullopt},
      {"a letter row without name", {"JUAN PEREZ LOPEZ"}, {"", "", "", "01/01/1980"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = levelOf(c.customer, c.letter);
    // Levels are compared as text so that a failure shows words, with a wording of its own for no
    // match.
    auto text = [](const std::optional<Level>& l) {
      return l ? levelText(*l) : "sin coincidencia";
    };
    EXPECT_EQ(text(got), text(c.want));
  }
}

// Matches come sorted by level, exact, probable, homonym, and not in the order of the customers:
// C, D, A. B meets no one and has no row. The customer and entry members are positions in the two
// input lists.
TEST(MatchCustomers, EvidenceAndOrder) {
  std::vector<Customer> cs = {
      {"A", "JUAN PEREZ LOPEZ", "", "", "02/01/1980"},     // homonym of entry 0
      {"B", "MARIA DIAZ", "", "", ""},                     // no one
      {"C", "Juan Pérez López", "PELJ8001012AA", "", ""},  // exact on entry 0
      {"D", "ANA RUIZ PAZ", "", "", ""},                   // probable on entry 1 by alias
  };
  std::vector<ExtractEntry> es(2);
  es[0].nombre = "JUAN PÉREZ LÓPEZ";
  es[0].rfc = "PELJ8001012AA";
  es[0].fechaNac = "01/01/1980";
  es[1].nombre = "ROSA PAZ";
  es[1].alias = "ANA RUIZ PAZ";
  const auto m = matchCustomers(cs, es);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].customer, 2u);
  // C has no birth date, so only the RFC and the name count as evidence; a field that is empty on
  // one side is neither listed nor held against the match.
  EXPECT_EQ(m[0].fields, "RFC, Nombre");
  EXPECT_EQ(m[1].customer, 3u);
  EXPECT_EQ(m[1].entry, 1u);
  // ANA RUIZ PAZ shares just one word with the name ROSA PAZ, so the match rests on the alias
  // alone.
  EXPECT_EQ(m[1].fields, "Alias");
  EXPECT_EQ(m[2].level, Level::Homonimo);
  EXPECT_EQ(m[2].fields, "Nombre");
  // A has no RFC to compare, so its birth date, 2 January against 1 January, is the one key that
  // differs.
  EXPECT_EQ(m[2].differ, "Fecha de nacimiento");
}

TEST(MatchCustomers, OneEditApartOnlyInLongWords) {
  // An edit is one letter changed, added or dropped, or two neighbours swapped, and equal words
  // are not one edit apart. The longer word sets the length that counts: PEREZ and PEREZA pass
  // with six letters, PEREZ and PERES fail with five. CEDENO against CEDENOS is tried both ways
  // round, since the answer must not depend on the order of the arguments.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"CEDENO", "CEDANO", true}, {"CEDENO", "CEDENOS", true}, {"CEDENOS", "CEDENO", true},
      {"CEDENO", "CEDNEO", true}, {"CEDENO", "CEDENO", false}, {"CEDENO", "CEDANA", false},
      {"PEREZ", "PERES", false},  {"PEREZ", "PEREZA", true},   {"CEDENO", "CEDE", false},
      {"ABCDEF", "BACDEF", true}, {"ABCDEF", "ABCDFE", true},  {"ABCDEF", "ABCDEFGH", false}};
  for (const auto& [a, b, want] : cases) {
    EXPECT_EQ(oneEditApart(a, b), want) << a << " " << b;
  }
}

// Both sides of a comparison are brought to this form: capitals without accents, particles, titles
// and company endings dropped, and the words sorted, so that the order in which a name was written
// no longer matters.
TEST(MatchCustomers, NameWordsComparisonForm) {
  // Some rows mark where a rule stops. DE LA holds nothing but particles and is kept, or no word
  // would be left. An opening parenthesis without its closing one doesn't drop what follows.
  // Digits become letters inside a mixed word, 1GNAC10 to IGNACIO, but 2000 stays a number. A
  // company ending is dropped only at the end, so S.A. de C.V. before Grupo stays as words. A
  // period parts whole words, as in GALVÁN.SILVA, but not initials.
  const std::pair<const char*, const char*> cases[] = {
      {"Peña Núñez, José", "JOSE NUNEZ PENA"},
      {"MARÍA DE LA LUZ Y DEL ROSARIO", "LUZ MARIA ROSARIO"},
      {"O'Brien-Smith", "OBRIEN SMITH"},
      {"Grupo Alfa, S.A.B. de C.V., SOFOM, E.N.R.", "ALFA GRUPO"},
      {"DE LA", "DE LA"},
      {"(sin nombre", "NOMBRE SIN"},
      {"Ærø Łódź Straße", "AERO LODZ STRASSE"},
      {"1GNAC10 5OTO", "IGNACIO SOTO"},
      {"GRUPO 2000", "2000 GRUPO"},
      {"GALVÁN.SILVA, María", "GALVAN MARIA SILVA"},
      {"Lic.Juan Pérez", "JUAN PEREZ"},
      {"S.A. de C.V. Grupo", "CV GRUPO SA"},  // initials keep their dots joined
      {"J.R. Ortiz", "JR ORTIZ"},
  };
  std::vector<std::string> words;
  for (const auto& [name, want] : cases) {
    // The same vector serves all the names, so nameWords has to replace its contents; words left
    // from the name before would show up in `joined`.
    nameWords(name, words);
    std::string joined;
    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, want) << name;
  }
}

// Both functions return the key in one comparable form, or an empty string for text that can't
// serve as a key, which then neither supports nor contradicts a match.
TEST(MatchCustomers, KeyForms) {
  EXPECT_EQ(rfcForm(" pelj-800101-2aa "), "PELJ8001012AA");
  // Ñ becomes N so that a system without the letter gives the same key, while the ampersand is a
  // valid RFC character and stays.
  EXPECT_EQ(rfcForm("MUÑO800101XY1"), "MUNO800101XY1");
  EXPECT_EQ(rfcForm("ABC&800101XY1"), "ABC&800101XY1");
  EXPECT_EQ(rfcForm("AB&800101XY1"), "AB&800101XY1");
  // Ten characters, the letters and the date without the homoclave, are enough for a form.
  EXPECT_EQ(rfcForm("PELJ800101"), "PELJ800101");
  // Four letters and only four digits: too short to hold a full date.
  EXPECT_EQ(rfcForm("XAXX0101"), "");
  // Well formed, but this is the generic RFC for foreigners; shared by many, it can't tell one
  // person from another.
  EXPECT_EQ(rfcForm("XEXX010101000"), "");
  EXPECT_EQ(rfcForm("PELJ801301AB1"), "");  // month 13
  EXPECT_EQ(curpForm("pelj800101hdfrpn01"), "PELJ800101HDFRPN01");
  // Seventeen characters, one short of a CURP.
  EXPECT_EQ(curpForm("PELJ800101HDFRPN0"), "");
}

}  // namespace
}  // namespace orvelo::screening
