/*
 * Pins down the text helpers that the parser's matching rests on: folding to capitals without
 * accents, swapping look-alike digits and letters, finding a folded name again in the original
 * text, scoring word overlap, and the month and connector tables. The tables hold folded words, so
 * a lookup works only after fold has been applied to the input.
 */
#include <gtest/gtest.h>

#include "parser/internal.hpp"
#include "parser/parser.hpp"

namespace orvelo::parser {
namespace {

TEST(Patterns, AllCompile) {
  auto checks = patternChecks();
  // The loop below would pass on an empty list, so the lower bound makes sure there are patterns
  // to check.
  EXPECT_GE(checks.size(), 20u);
  for (const auto& c : checks) EXPECT_TRUE(c.ok) << c.name << ": " << c.error;
}

TEST(Fold, AccentsGoAndCaseRises) {
  // The bad-byte literals are split because a hex escape would otherwise swallow the following b
  // or B. The length given with "x\0y" keeps the text from ending at the zero byte.
  struct Case {
    std::string in, want;
  } cases[] = {
      // ñ rises to Ñ and keeps its tilde, like every letter outside the accent list.
      {"Peña Núñez", "PEÑA NUÑEZ"},
      {"Ibáñez, María", "IBAÑEZ, MARIA"},
      {"François", "FRANÇOIS"},
      {"Güero ÜÉÍÓÚ", "GUERO UEIOU"},
      {"À la carte", "À LA CARTE"},  // only the listed accents go
      {"straße", "STRAßE"},
      {"a\xff"
       "b",
       "A\xEF\xBF\xBD"
       "B"},  // a bad byte is one character, U+FFFD
      {std::string("x\0y", 3), std::string("X\0Y", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.want) << c.in;
}

TEST(Repairs, DigitsAndLetters) {
  EXPECT_EQ(digitsFix("8O0I0I"), "800101");
  EXPECT_EQ(digitsFix("OQDIL|SBGZT"), "00011158627");
  EXPECT_EQ(digitsFix("AÑ9"), "AÑ9");
  EXPECT_EQ(lettersFix("G0M4"), "GOMA");
  // The two repairs are not inverses: 4 becomes A here, while digitsFix leaves an A alone.
  EXPECT_EQ(lettersFix("01586247"), "OISBGZAT");
  EXPECT_EQ(lettersFix("39"), "39");
}

TEST(TitleFromFold, CarriesTheFragmentBack) {
  struct Case {
    std::string text, key, want;
  } cases[] = {
      {"la señora María  López", "MARIA LOPEZ", "María López"},
      {"la señora María  López", "PEDRO", "PEDRO"},
      {"Ñandú\r\nGómez Ávila", "GOMEZ AVILA", "Gómez Ávila"},
      {"José y josé", "JOSE", "José"},  // the first occurrence
  };
  // The key must already be folded. A match returns the original spelling with runs of white space
  // reduced to one space; without a match the key itself comes back.
  for (const auto& c : cases) EXPECT_EQ(titleFromFold(c.text, c.key), c.want) << c.key;
}

TEST(TitleFromFold, FarIntoALongText) {
  std::string text;
  // Á and ú each lose a byte when folded, so after 3000 rounds folded and original offsets are at
  // least 6000 bytes apart, and a slip in mapping them back would show.
  for (int i = 0; i < 3000; ++i) text += "Ácido  ñú ";
  text += "Fin  Número";
  FoldedText ft(text);
  EXPECT_EQ(ft.title("FIN NUMERO"), "Fin Número");
  EXPECT_EQ(ft.title("ACIDO ÑU"), "Ácido ñú");
}

TEST(Similarity, WordOverlap) {
  EXPECT_DOUBLE_EQ(similarity("JUAN PEREZ", "JUAN PEREZ LOPEZ"), 2.0 / 3);
  // Repeated words count once, so ANA ANA equals ANA.
  EXPECT_DOUBLE_EQ(similarity("ANA ANA", "ANA"), 1.0);
  EXPECT_DOUBLE_EQ(similarity("", "ANA"), 0.0);
  EXPECT_DOUBLE_EQ(similarity("ANA", " "), 0.0);
}

TEST(Tables, MonthsAndConnectors) {
  // Thirteen entries for twelve months, since September has two spellings.
  EXPECT_EQ(monthNumbers().size(), 13u);
  EXPECT_EQ(monthNumbers().at("SETIEMBRE"), "09");
  EXPECT_EQ(monthNumbers().at("SEPTIEMBRE"), "09");
  EXPECT_EQ(monthNumbers().at(fold("diciembre")), "12");
  EXPECT_FALSE(monthNumbers().contains("diciembre"));
  EXPECT_EQ(connectorWords().size(), 18u);
  EXPECT_TRUE(connectorWords().contains("POUR"));
  EXPECT_FALSE(connectorWords().contains("de"));
}

}  // namespace
}  // namespace orvelo::parser
