// Customer files read as a stream: the rows, the text and the customers come out as they do
// from the whole file, wherever the blocks end, and the size of a file no longer matters.
#include <gtest/gtest.h>

#include <fstream>

#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::screening {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

Rows wholeRows(std::string_view text, char sep) {
  Rows out;
  forEachCsvRow(text, sep, [&](const std::vector<std::string>& r) {
    out.push_back(r);
    return true;
  });
  return out;
}

// Texts where a piece may end inside every kind of token.
const char* const kTexts[] = {
    "Nombre;RFC\r\nAna;A1\r\nLuis;\r\n",
    "a,\"b,c\",\"d\"\"e\"\nf,\"g\nh\"\r\"i\"x\",j\r\n\r\n",
    "\"sin cierre,a\nb",
    "x,y,",
    "\"a\"",
    "\"a\"\"",
    "a\r",
    "\n\n,\n",
    "uno;\"dos\"tres\";cuatro\r\n\"\";\"\"\"\"\r",
};

TEST(CsvParser, PiecesOfAnySizeGiveTheRowsOfTheWhole) {
  for (const char* text : kTexts) {
    for (char sep : {',', ';'}) {
      const Rows want = wholeRows(text, sep);
      const std::string_view all(text);
      for (size_t piece = 1; piece <= 4; ++piece) {
        SCOPED_TRACE(std::string(text) + " in pieces of " + std::to_string(piece));
        Rows got;
        CsvParser parser(sep);
        auto keep = [&](const std::vector<std::string>& r) {
          got.push_back(r);
          return true;
        };
        for (size_t at = 0; at < all.size(); at += piece) {
          ASSERT_TRUE(parser.feed(all.substr(at, piece), keep));
        }
        parser.finish(keep);
        EXPECT_EQ(got, want);
      }
    }
  }
  // What those rows are, so that the whole is not merely equal to itself.
  EXPECT_EQ(wholeRows(kTexts[1], ','),
            (Rows{{"a", "b,c", "d\"e"}, {"f", "g\nh"}, {"i\"x", "j"}, {""}}));
  EXPECT_EQ(wholeRows("x,y,", ','), (Rows{{"x", "y", ""}}));
  EXPECT_EQ(wholeRows("\"a\"\"", ','), (Rows{{"a\""}}));
}

TEST(CsvParser, VisitorStopsTheReading) {
  CsvParser parser(',');
  int rows = 0;
  auto two = [&](const std::vector<std::string>&) { return ++rows < 2; };
  EXPECT_FALSE(parser.feed("a\nb\nc\n", two));
  EXPECT_EQ(rows, 2);
}

// A source that hands over a few bytes at a time, as a slow disk or a pipe would.
BlockSource trickle(std::string_view bytes, size_t most) {
  return [bytes, most, at = size_t{0}](char* buf, size_t n) mutable {
    const size_t k = std::min({n, most, bytes.size() - at});
    std::copy_n(bytes.data() + at, k, buf);
    at += k;
    return static_cast<int64_t>(k);
  };
}

TEST(TextRows, BlocksDecodeAsTheWholeFile) {
  // UTF-8 with a mark, then Windows-1252 bytes: each piece is decoded as the whole would be.
  const std::string utf8 = "\xEF\xBB\xBFNombre\nJosé Peña\nÑoño\n";
  const std::string mixed =
      "Nombre\nJos\xE9 Pe\xF1"
      "a\nAna Mar\xC3\xAD"
      "a\n\xC3";
  for (const std::string* bytes : {&utf8, &mixed}) {
    const Rows want = wholeRows(decodeText(*bytes), ',');
    for (size_t most : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(most);
      Rows got;
      auto keep = [&](const std::vector<std::string>& r) {
        got.push_back(r);
        return true;
      };
      auto first = [](std::string_view, std::string_view, char&) { return base::Error(); };
      ASSERT_FALSE(forEachTextRow(trickle(*bytes, most), first, keep));
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_EQ(wholeRows(decodeText(mixed), ',')[1][0], "José Peña");
}

TEST(TextRows, FailureToReadIsAnError) {
  auto failing = [](char*, size_t) -> int64_t { return -1; };
  auto first = [](std::string_view, std::string_view, char&) { return base::Error(); };
  EXPECT_TRUE(forEachTextRow(failing, first, [](const std::vector<std::string>&) { return true; }));
}

// A file past the size the whole-file reader refuses: it is read through, and what is held
// stays one row (its hole reads as one long row of NUL bytes, cut to a cell, with no name).
TEST(ForEachCustomer, ReadsAFileOfAnySize) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "grande.csv";
  std::string head = "No. de cliente;Nombre\r\n";
  for (int i = 0; i < 5000; ++i)
    head += std::to_string(i) + ";Cliente " + std::to_string(i) + "\r\n";
  {
    std::ofstream out(p, std::ios::binary);
    out << head;
    out.seekp(static_cast<std::streamoff>(kMaxFileBytes) + (1 << 20));
    out << "\r\nfin;Luis Pérez\r\n";
  }
  ASSERT_GT(fs::file_size(p), kMaxFileBytes);
  int64_t customers = 0, lastDone = 0, total = 0;
  std::string last;
  auto count = [&](Customer&& c) {
    ++customers;
    last = c.name;
    return true;
  };
  ReadProgress progress{[&](int64_t done, int64_t size) {
                          EXPECT_GE(done, lastDone);
                          lastDone = done;
                          total = size;
                        },
                        {}};
  ASSERT_FALSE(forEachCustomer(p, count, progress));
  EXPECT_EQ(customers, 5000 + 1);
  EXPECT_EQ(last, "Luis Pérez");
  EXPECT_EQ(lastDone, static_cast<int64_t>(fs::file_size(p)));
  EXPECT_EQ(total, lastDone);

  // Asked to stop, it stops after the block in hand, without an error.
  int blocks = 0;
  customers = 0;
  ReadProgress stop{[&](int64_t, int64_t) { ++blocks; }, [&] { return blocks >= 1; }};
  ASSERT_FALSE(forEachCustomer(p, count, stop));
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(customers, 5000);
}

}  // namespace
}  // namespace orvelo::screening
