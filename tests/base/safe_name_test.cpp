#include "base/safe_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::base {
namespace {

struct Case {
  std::string in;
  size_t limit;
  std::string want;
};

// Texts that keep a usable name, with the name they give.
TEST(SafeName, CleansUsableTexts) {
  const std::string seventy(70, 'a');
  const Case cases[] = {
      {"Aviso: 12/2024 *urgente*", 110, "Aviso 12 2024 urgente"},
      {"Oficio.", 90, "Oficio"},
      {"uno\tdos\ntres", 90, "uno dos tres"},
      {"  Oficio  123  ", 90, "Oficio 123"},
      {"a\\b/c:d*e?f\"g<h>i|j", 90, "a b c d e f g h i j"},
      {std::string("a\0b\x1f"
                   "c\x7f",
                   6),
       90, "a b c\x7f"},
      {"Año Ñandú ÉXITO", 90, "Año Ñandú ÉXITO"},
      {"x\u00a0\u3000y\u0085z", 90, "x y z"},
      {"Oficio . . .", 90, "Oficio"},
      {"v1.2.pdf", 90, "v1.2.pdf"},
      {seventy, 60, std::string(60, 'a')},
      // The cut lands on a space or dot, which then goes as well.
      {"abc def", 4, "abc"},
      {"abc.. def", 5, "abc"},
      // Limits count characters, not bytes.
      {"ñññññ", 3, "ñññ"},
      {"😀😀x", 2, "😀😀"},
      // An invalid byte counts as one character and is kept as it is.
      {"a\xff"
       "bc",
       3,
       "a\xff"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe(c.in, c.limit), c.want) << quote(c.in) << " limit " << c.limit;
    EXPECT_LE(runeCount(safe(c.in, c.limit)), c.limit) << quote(c.in);
  }
}

// Names cut to what the file system takes in one name: as much of the text as fits in
// kMaxNameUnits of its own units (bytes on POSIX, UTF-16 units on Windows).
TEST(SafeName, FitsTheFileSystem) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The file system's own measure: a path holds its name in those units.
  auto units = [](std::string_view s) { return pathFromText(s).native().size(); };
  const std::string longTexts[] = {repeat("漢", 250), repeat("😀", 150), "a" + repeat("漢", 250),
                                   repeat("ñ", 250), repeat("a", 250)};
  for (const std::string& in : longTexts) {
    const std::string got = safe(in, 250);
    ASSERT_TRUE(in.starts_with(got)) << quote(in);
    EXPECT_TRUE(validUTF8(got)) << quote(in);
    EXPECT_LE(units(got), kMaxNameUnits) << quote(in);
    // Nothing that would still have fitted was cut away.
    const size_t more = got.size() + decodeRune(in, got.size()).len;
    EXPECT_GT(units(in.substr(0, more)), kMaxNameUnits) << quote(in);
  }
}

// Windows device names, which would open a device instead of a file.
TEST(SafeName, AvoidsDeviceNames) {
  const Case cases[] = {
      {"CON", 90, "CON_"},
      {"con.pdf", 90, "con_.pdf"},
      {"Nul.tar.gz", 90, "Nul_.tar.gz"},
      {"AUX .txt", 90, "AUX_ .txt"},
      {"prn", 90, "prn_"},
      {"COM1", 90, "COM1_"},
      {"lpt9.doc", 90, "lpt9_.doc"},
      {"COM²", 90, "COM²_"},
      {"COM0", 90, "COM0"},
      {"COM10", 90, "COM10"},
      {"CONSTANCIA", 90, "CONSTANCIA"},
      {"Oficio CON", 90, "Oficio CON"},
      {"LPT", 90, "LPT"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe(c.in, c.limit), c.want) << quote(c.in);
}

// Texts with nothing usable left.
TEST(SafeName, FallsBackWhenNothingIsLeft) {
  const Case cases[] = {
      {"", 90, "sin nombre"},
      {"  ...  ", 90, "sin nombre"},
      {"\\/:*?\"<>|", 90, "sin nombre"},
      {std::string("\0\t\r\n", 4), 90, "sin nombre"},
      {". . .", 90, "sin nombre"},
      {"...abc", 3, "sin nombre"},
      {"abc", 0, "sin nombre"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe(c.in, c.limit), c.want) << quote(c.in);
}

}  // namespace
}  // namespace orvelo::base
