/*
 * Checks the base helpers for errors, text, JSON, CSV and files by comparing their results with
 * exact literals. Several tests walk a table of inputs and expected outputs, so a change in
 * escaping, quoting or line endings shows up as a differing string. The tests share only the
 * constant sentinel error and the before-rename hook of the file helpers, which has to be cleared
 * again after use.
 */
#include <gtest/gtest.h>

#include "base/csv.hpp"
#include "base/error.hpp"
#include "base/file.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::base {
namespace {

// errorIs matches the identity of this object, which each wrap carries along, so a new Error with
// equal text does not match.
const Error errSentinel("centinela");

TEST(Error, SentinelFoundThroughWraps) {
  Error once = wrap("descarga", errSentinel);
  Error twice = wrap("cuenta", once);
  EXPECT_TRUE(errorIs(twice, errSentinel));
  EXPECT_EQ(twice.message(), "cuenta: descarga: centinela");
  EXPECT_FALSE(errorIs(Error("centinela"), errSentinel));  // same text, other identity
  EXPECT_FALSE(errorIs(Error(), errSentinel));
  EXPECT_EQ(errorText(Error()), "<nil>");
  EXPECT_EQ(errorText(twice), "cuenta: descarga: centinela");
}

TEST(Text, QuoteLikePrintfQ) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\"b\\", R"("a\"b\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"Ra\xf3n", R"("Ra\xf3n")"},
      {"ñ😀", "\"ñ😀\""},
      {"\u00a0\u200b\ufeff\u2028", R"("\u00a0\u200b\ufeff\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Text, PadTrimFieldsCase) {
  EXPECT_EQ(padLeft("5", 2), "05");
  EXPECT_EQ(padLeft("", 2), "00");
  // Width counts characters: ñ takes two bytes but is one character, so it still gets one zero.
  EXPECT_EQ(padLeft("ñ", 2), "0ñ");
  EXPECT_EQ(padLeft("123", 2), "123");
  EXPECT_EQ(trimSpace("\u00a0 a b\u3000\n"), "a b");
  auto f = fields(" uno\tdos\u0085tres ");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2], "tres");
  EXPECT_EQ(toUpper("año ß \xff"), "AÑO ß \uFFFD");
  // A cut-off sequence counts one per byte: a, E2, 82 and c make 4. The literal is split because c
  // would otherwise be read as part of the hex escape.
  EXPECT_EQ(runeCount("a\xe2\x82"
                      "c"),
            4u);
  EXPECT_TRUE(equalFold("Folder", "FOLDER"));
  EXPECT_FALSE(isUpper(0x2160));
  EXPECT_FALSE(isSpace(0x200B));
}

TEST(Json, CompactAndIndentedForms) {
  JsonWriter c;
  // An empty list given to stringsOrNull becomes null, while an array opened and closed without
  // values, as below, becomes [].
  c.beginObject().key("a").value("<&>").key("l").stringsOrNull({}).key("n").value(int64_t{3});
  c.endObject();
  EXPECT_EQ(c.str(), R"({"a":"\u003c\u0026\u003e","l":null,"n":3})");

  JsonWriter i(JsonWriter::Style::Indented);
  i.beginObject().key("x").beginArray().value("a").value(true).endArray();
  i.key("e").beginArray().endArray().key("o").beginObject().endObject().endObject();
  EXPECT_EQ(i.str(), "{\n  \"x\": [\n    \"a\",\n    true\n  ],\n  \"e\": [],\n  \"o\": {}\n}");
  EXPECT_EQ(jsonQuote("\x01\xff\u2028"), R"("\u0001\ufffd\u2028")");
}

TEST(Json, LenientRead) {
  // The raw \xff sits inside a string value; parsing turns it into U+FFFD instead of rejecting the
  // document.
  auto j = parseJson(R"({"FOLDER":"C:\\x","b":")"
                     "\xff"
                     R"("})");
  ASSERT_FALSE(j.is_discarded());
  ASSERT_NE(member(j, "folder"), nullptr);
  EXPECT_EQ(member(j, "folder")->get<std::string>(), "C:\\x");
  EXPECT_EQ(member(j, "b")->get<std::string>(), "\uFFFD");
  EXPECT_TRUE(parseJson("{} x").is_discarded());
}

// A leading space, U+00A0 included, forces quotes but a trailing one does not. A lone empty field
// gives a bare line end in the default style.
TEST(Csv, QuotingRule) {
  struct Case {
    std::vector<std::string> in;
    CsvStyle style;
    std::string want;
  } cases[] = {
      {{"a", "", "b,c", "d\"e"}, {}, "a,,\"b,c\",\"d\"\"e\"\n"},
      {{"\\.", " x", "x ", "\u00a0y"}, {}, "\"\\.\",\" x\",x ,\"\u00a0y\"\n"},
      {{""}, {}, "\n"},
      {{"l1\r\nl2", ""}, {true, true}, "\"l1\r\nl2\",\"\"\r\n"},
      {{"l1\r\nl2", "x"}, {true, true, true}, "\"l1\r\nl2\",\"x\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvRecord(c.in, c.style), c.want);
}

// Whatever a cell holds, a spreadsheet opening the file shows it and runs nothing.
TEST(Csv, FormulaCellsAreWrittenAsText) {
  struct Case {
    std::string in;
    std::string plain;   // default style
    std::string quoted;  // every field quoted, CR LF
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\n",
       "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0\n", "\"'+cmd|' /C calc'!A0\"\r\n"},
      {"-2+3", "'-2+3\n", "\"'-2+3\"\r\n"},
      {"@SUM(1+1)", "'@SUM(1+1)\n", "\"'@SUM(1+1)\"\r\n"},
      {"\t=1", "'\t=1\n", "\"'\t=1\"\r\n"},
      {"\r=1", "\"'\r=1\"\n", "\"'=1\"\r\n"},
      // Already guarded: left as it is, so guarding twice changes nothing.
      {"'=1", "'=1\n", "\"'=1\"\r\n"},
      // No formula at all: left alone.
      {"'a", "'a\n", "\"'a\"\r\n"},
      {"a=1", "a=1\n", "\"a=1\"\r\n"},
      {" =1", "\" =1\"\n", "\" =1\"\r\n"},
      {"", "\n", "\"\"\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csvRecord({c.in}), c.plain) << c.in;
    EXPECT_EQ(csvRecord({c.in}, {.crlf = true, .quoteAll = true}), c.quoted) << c.in;
    // Inputs that already start with an apostrophe cannot make the round trip: guarding leaves '=1
    // unchanged, and unguarding cannot tell it from a guarded =1.
    if (!c.in.starts_with('\'')) {
      EXPECT_EQ(csvUnguard(csvGuard(c.in)), c.in) << c.in;
    }
  }
}

TEST(File, AtomicReplaceKeepsOldOnInterruption) {
  testing::TempDir dir;
  auto p = dir.path() / "config.json";
  ASSERT_TRUE(writeFileAtomic(p, "viejo").ok());
  // Returning false stops the write before its rename. The hook stays set until cleared, so
  // without the reset the last write would fail too.
  setBeforeRenameHook([](const std::filesystem::path&) { return false; });
  EXPECT_FALSE(writeFileAtomic(p, "nuevo").ok());
  setBeforeRenameHook(nullptr);
  EXPECT_EQ(testing::slurp(p), "viejo");
  ASSERT_TRUE(writeFileAtomic(p, "nuevo").ok());
  EXPECT_EQ(testing::slurp(p), "nuevo");
  EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace orvelo::base
