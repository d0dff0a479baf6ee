#include <gtest/gtest.h>

#include <chrono>

#include "parser/internal.hpp"
#include "tests/support/fake_clock.hpp"

namespace orvelo::parser {
namespace {

base::TimePoint midYear(int y) {
  using namespace std::chrono;
  return sys_days{year{y} / June / 15};
}

// Two digits leave the century open, so a day passes if either century has it: 000229 exists in
// 2000 though not in 1900, while 010229 exists in neither 1901 nor 2001.
TEST(ValidYMD, BothCenturies) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"800101", true},   {"000229", true},  {"010229", false}, {"960229", true},
      {"801301", false},  {"800132", false}, {"800431", false}, {"80010", false},
      {"8001011", false}, {"80O101", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validYMD(c.in), c.want) << c.in;
}

TEST(NormRFC, RepairsAndValidates) {
  struct Case {
    std::string in, want;
    bool valid;
  } cases[] = {
      {"abcd800101xy1", "ABCD800101XY1", true},
      {"ABCDBOO1O1XY1", "ABCD800101XY1", true},
      {"A8CD800101XY1", "ABCD800101XY1", true},
      {"ABC800101XY1", "ABC800101XY1", true},
      {"ABCD800230XY1", "ABCD800230XY1", false},
      {"ABCD000229XY1", "ABCD000229XY1", true},
      {"ABCD800101XY12", "ABCD800101Y12", false},  // found by deleting the 11th character
      {"ABC&800101XY1", "ABC&800101XY1", true},
      {"MUÑO800101XY1", "MUÑO800101XY1", true},
      {"ABCD8001", "ABCD8001", false},
      // A right key and a stray character: taking out its eleventh character also leaves a
      // valid key, but only the stray one's deletion leaves a check digit that passes.
      {"EOSR790115MJ2l", "EOSR790115MJ2", false},
      {"COTE910510SB71", "COTE910510SB7", false},
      {"BAAB0412153A61", "BAAB0412153A6", false},
      // The check character, a digit or A, read as a letter.
      {"GAVX611201PYI", "GAVX611201PY1", true},
      {"ABCD800101XYA", "ABCD800101XYA", true},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", false},
  };
  for (const auto& c : cases) {
    Repaired r = normRFC(c.in);
    EXPECT_EQ(r.text, c.want) << c.in;
    EXPECT_EQ(r.valid, c.valid) << c.in;
  }
}

TEST(NormCURP, RepairsWithTheCenturyRule) {
  testing::FakeClock clock(midYear(2025));
  struct Case {
    std::string in, want;
    bool valid;
  } cases[] = {
      {"AEIO850101HDFBCD09", "AEIO850101HDFBCD09", true},
      {"AEIO850101HDFBCDO9", "AEIO850101HDFBCD09", true},  // O in the 17th: 2085 lies ahead
      {"AEIO850101HQQBCD09", "AEIO850101HQQBCD09", false},
      {"aei0850101hdfbcd09", "AEIO850101HDFBCD09", true},
      {"AEIO85O1O1HDFBCD09", "AEIO850101HDFBCD09", true},
      {"AEIO050101HDFBCDA9", "AEIO050101HDFBCDA9", true},  // a letter for a birth in 2005
      // A stray character: the deletion whose check digit passes, flagged.
      {"XAEIO850101HDFBCD03", "AEIO850101HDFBCD03", false},
      {"AEIO850101HDFBCD0", "AEIO850101HDFBCD0", false},
      {"AEIO851301HDFBCD09", "AEIO851301HDFBCD09", false},
  };
  for (const auto& c : cases) {
    Repaired r = normCURP(c.in);
    EXPECT_EQ(r.text, c.want) << c.in;
    EXPECT_EQ(r.valid, c.valid) << c.in;
  }
}

// A letter in the 17th place stands for a birth from 2000 on. In 2025 the year 85 cannot be 2085,
// so the O is taken for a zero; in 2090 it can, and the same key keeps its O. The inner block ends
// the first clock before the second is set.
TEST(NormCURP, CenturyRuleFollowsTheClock) {
  {
    testing::FakeClock clock(midYear(2090));  // 2085 is past: the O stays a letter and fails
    Repaired r = normCURP("AEIO850101HDFBCDO9");
    EXPECT_EQ(r.text, "AEIO850101HDFBCDO9");
    EXPECT_TRUE(r.valid);
  }
  testing::FakeClock clock(midYear(2025));
  EXPECT_TRUE(normCURP("AEIO850101HDFBCDO9").valid);
  EXPECT_EQ(normCURP("AEIO850101HDFBCDO9").text, "AEIO850101HDFBCD09");
}

// An RFC has no century mark, so the clock decides: in 2025, year 15 gives 2015 but 16 gives 1916.
// Twelve-character keys and impossible dates give an empty text.
TEST(BirthDates, FromCURPAndRFC) {
  testing::FakeClock clock(midYear(2025));
  EXPECT_EQ(birthFromCURP("AEIO850101HDFBCD09"), "01/01/1985");
  EXPECT_EQ(birthFromCURP("AEIO050101HDFBCDA9"), "01/01/2005");
  EXPECT_EQ(birthFromCURP("AEIO300101HDFBCDA9"), "01/01/1930");  // 2030 lies ahead
  EXPECT_EQ(birthFromCURP("AEIO050101HDFBCD09"), "01/01/1905");
  EXPECT_EQ(birthFromCURP("AEIO851301HDFBCD09"), "");
  EXPECT_EQ(birthFromCURP("AEIO850101HDFBCD0"), "");
  EXPECT_EQ(birthFromRFC("ABCD150101XY1"), "01/01/2015");
  EXPECT_EQ(birthFromRFC("ABCD160101XY1"), "01/01/1916");
  EXPECT_EQ(birthFromRFC("ABC800101XY1"), "");
  EXPECT_EQ(birthFromRFC("ABCD800230XY1"), "");
}

// Length is counted in characters, not bytes: the last key has 12 characters in 24 bytes.
TEST(LooksRFC, Shape) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"ABCD800101XY1", true},  {"ABCDEFGHIJKL", false},    {"1234567890AB", false},
      {"ABC1234567D", false},   {"ABCD800101XY1AB", false}, {"ABC800101XY1", true},
      {"ABCD800101XY12", true}, {"ÑÑÑ١٢٣٤ÑÑÑÑÑ", true},  // any decimal digit counts
  };
  for (const auto& c : cases) EXPECT_EQ(looksRFC(c.in), c.want) << c.in;
}

// The expected texts end in a NUL byte, hence the explicit length of 14 for 13 visible characters;
// a plain literal would stop before it and not match.
TEST(FixRFCSymbols, RepairsOnlyKeyShapes) {
  EXPECT_EQ(fixRFCSymbols("ABCD8001]1XY1"), std::string("ABCD800111XY1\0", 14));
  EXPECT_EQ(fixRFCSymbols("ABC]DE"), "ABC]DE");
  EXPECT_EQ(fixRFCSymbols("ABCD800|01XY1"), std::string("ABCD800101XY1\0", 14));
  EXPECT_EQ(fixRFCSymbols("(ABD800101)Y1"), std::string("CABD800101JY1\0", 14));
}

}  // namespace
}  // namespace orvelo::parser
