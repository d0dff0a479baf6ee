// Numbers in customer workbooks as the sheet shows them under their number format.
#include <gtest/gtest.h>

#include "screening/book_read.hpp"

namespace orvelo::screening {
namespace {

// Checks two decisions about a cell's format code: what text a stored number is shown as, and
// whether the code marks a date. Both tests run tables of literal cases and print the failing
// code. The built-in format numbers are tied to the same date check at the end.
TEST(NumberFormat, NumbersShownAsTheSheetShowsThem) {
  struct Case {
    const char* value;
    const char* code;
    const char* shown;
  };
  // Rounding works on the decimal digits: 2.675 gives 2.68, though the nearest double lies just
  // below 2.675. Exponents are written out, so 1.23456789012346E+018 moves its point 18 places and
  // ends in four zeros. A second section replaces the minus sign, hence (000123). Text and absurd
  // exponents come back unchanged.
  const Case cases[] = {
      {"123", "000000", "000123"},
      {"45678", "0000000", "0045678"},
      {"1234567", "000000", "1234567"},
      {"123", "General", "123"},
      {"123", "@", "123"},
      {"1.23456789012346E+018", "General", "1234567890123460000"},
      {"1.23456789012346E+018", "0", "1234567890123460000"},
      {"1.2345678901234567E+19", "0.00E+00", "12345678901234567000"},
      {"4.5E-3", "General", "0.0045"},
      {"-12.5", "General", "-12.5"},
      {"0", "General", "0"},
      {"45", "\"CL-\"00000", "CL-00045"},
      {"45", "\\C\\L00000", "CL00045"},
      {"5551234567", "000-000-0000", "555-123-4567"},
      {"1234567", "#,##0", "1,234,567"},
      {"1234.5", "#,##0.00", "1,234.50"},
      {"0.125", "0.0%", "12.5%"},
      {"2.675", "0.00", "2.68"},
      {"9.996", "0.00", "10.00"},
      {"1.5", "0.0#", "1.5"},
      {"1.555", "0.0#", "1.56"},
      {"123", "[$-80A]000000;[Red]-000000", "000123"},
      {"-123", "000000;(000000)", "(000123)"},
      {"-123", "000000", "-000123"},
      {"0", "0;-0;\"cero\"", "cero"},
      {"12", "0 \"años\"", "12 años"},
      {"no es número", "000000", "no es número"},
      {"1E+99999999999", "General", "1E+99999999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownNumber(c.value, c.code), c.shown) << c.value << " under " << c.code;
  }
}

TEST(NumberFormat, DateFormatsAreToldFromNumbers) {
  for (const char* code : {"dd/mm/yyyy", "d-mmm-yy", "[$-80A]dd/mm/aaaa", "yyyy-mm-dd hh:mm",
                           "dddd, d \"de\" mmmm \"de\" yyyy", "mmm-yy"}) {
    EXPECT_TRUE(isDateFormat(code)) << code;
  }
  // A letter d inside quotes, after a backslash or in [Red] is no day field, and a time alone is
  // no date.
  for (const char* code :
       {"General", "000000", "0.00", "\"día\" 0", "hh:mm", "@", "#,##0", "[Red]0", "0\\d"}) {
    EXPECT_FALSE(isDateFormat(code)) << code;
  }
  EXPECT_EQ(builtinFormat(0), "General");
  EXPECT_EQ(builtinFormat(1), "0");
  EXPECT_TRUE(isDateFormat(builtinFormat(14)));
  EXPECT_FALSE(isDateFormat(builtinFormat(49)));
}

}  // namespace
}  // namespace orvelo::screening
