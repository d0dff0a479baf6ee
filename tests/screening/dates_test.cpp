// Birth dates in every form customer files write them, two-digit years included.
#include <gtest/gtest.h>

#include "screening/internal.hpp"

namespace orvelo::screening {
namespace {

// The pivot lies between 29 and 30: 01/01/29 is read as 2029 and marked as guessed, 1/2/30 as 1930
// with no doubt noted.
TEST(Dates, TwoDigitYearsReadWithTheSpreadsheetsPivot) {
  struct Case {
    const char* text;
    int32_t ymd;
    bool guessed;
    const char* dayFirst;
  };
  // 29/02/01 gives 0 because 2001 has no 29 February, while 29/02/00 stands because 2000 has one.
  // A two-digit year is taken only in last place, so 77/05/20 is no date. 27881 is a spreadsheet's
  // day count.
  const Case cases[] = {
      {"20/05/77", 19770520, false, "20/05/1977"},
      {"1/2/30", 19300201, false, "01/02/1930"},
      {"31/12/99", 19991231, false, "31/12/1999"},
      {"03/02/05", 20050203, true, "03/02/2005"},
      {"29/02/00", 20000229, true, "29/02/2000"},
      {"01/01/29", 20290101, true, "01/01/2029"},
      {"20-05-77", 19770520, false, "20/05/1977"},
      {"20/05/77 0:00", 19770520, false, "20/05/1977"},
      {"29/02/01", 0, false, "29/02/01"},
      {"77/05/20", 0, false, "77/05/20"},
      {"20/05/7", 0, false, "20/05/7"},
      {"20/05/1977", 19770520, false, "20/05/1977"},
      {"1985-06-25", 19850625, false, "25/06/1985"},
      {"2005/2/3", 20050203, false, "03/02/2005"},
      {"27881", 19760501, false, "01/05/1976"},
      {"01/01/1900", 0, false, "01/01/1900"},
      {"sin dato", 0, false, "sin dato"},
      {"", 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DateRead r = readDate(c.text);
    EXPECT_EQ(r.ymd, c.ymd);
    EXPECT_EQ(r.centuryGuessed, c.guessed);
    EXPECT_EQ(parseDate(c.text), c.ymd);
    // Text that gives no date comes back as it was written.
    EXPECT_EQ(dayFirst(c.text), c.dayFirst);
    EXPECT_EQ(centuryNote(c.text).empty(), !c.guessed);
  }
  EXPECT_EQ(centuryNote(" 03/02/05 "),
            "año de dos cifras en la fecha de nacimiento del cliente: «03/02/05» se leyó "
            "03/02/2005");
}

TEST(Dates, AGuessedCenturyYieldsToTheLettersDate) {
  struct Case {
    const char* customer;
    const char* letter;
    bool agree;
  };
  // 05/03/15 is read as 2015 by guess, so a letter with 1915 agrees as well as one with 2015, as
  // long as day and month are the same. 05/03/77 is no guess, so 1877 contradicts it.
  const Case cases[] = {
      {"05/03/15", "05/03/1915", true},  {"05/03/15", "05/03/2015", true},
      {"05/03/15", "06/03/1915", false}, {"05/03/77", "05/03/1977", true},
      {"05/03/77", "05/03/1877", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.customer) + " / " + c.letter);
    std::vector<Customer> customers(1);
    customers[0].name = "Eva Soto Mar";
    customers[0].birth = c.customer;
    std::vector<ExtractEntry> letter(1);
    letter[0].nombre = "EVA SOTO MAR";
    letter[0].fechaNac = c.letter;
    const auto matches = matchCustomers(customers, letter);
    // The equal names make a match in each case; the dates only move its level.
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].level == Level::Exacta, c.agree) << matches[0].fields;
  }
}

TEST(Dates, NotesJoinOnce) {
  EXPECT_EQ(joinNote("", ""), "");
  EXPECT_EQ(joinNote("RFC dudoso (OCR)", ""), "RFC dudoso (OCR)");
  EXPECT_EQ(joinNote("", "siglo"), "siglo");
  EXPECT_EQ(joinNote("RFC dudoso (OCR)", "siglo"), "RFC dudoso (OCR); siglo");
  // A note that is already there is not added again, so joining it twice changes nothing.
  EXPECT_EQ(joinNote("RFC dudoso (OCR); siglo", "siglo"), "RFC dudoso (OCR); siglo");
}

}  // namespace
}  // namespace orvelo::screening
