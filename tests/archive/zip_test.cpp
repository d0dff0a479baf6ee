/*
 * Checks what readZip makes of archive bytes held in memory: which entries it returns, in which
 * order, with what data and error. The result carries entries and error side by side, so damage in
 * one entry does not lose those read before it, and the tables state both for each case. Fixtures
 * cover archives stored on disk, while the builders set names, checksums, declared sizes and
 * directory order freely. Nothing is written to disk here, and names are expected as stored,
 * without the cleaning done when unpacking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::archive {
namespace {

using testing::ZipFile;
using testing::zipOf;

std::vector<std::string> namesOf(const Entries& r) {
  std::vector<std::string> names;
  for (const auto& e : r.value) names.push_back(e.Name);
  return names;
}

// Returns the content of the fixture rather than its path, because readZip works on bytes.
std::string zipFixture(const std::string& name) {
  return orvelo::testing::slurp(orvelo::testing::dataPath("archive/zip/" + name));
}

// The names and the error are independent: a case that lists names and an error expects a partial
// result.
struct Case {
  const char* what;
  std::string data;
  std::vector<std::string> names;
  std::string errPart;  // empty: no error; otherwise a part of the error text
};

void expectRead(const Case& c) {
  Entries r = readZip(c.data);
  EXPECT_EQ(namesOf(r), c.names) << c.what;
  if (c.errPart.empty()) {
    EXPECT_TRUE(r.err.ok()) << c.what << ": " << r.err.message();
  } else {
    EXPECT_NE(r.err.message().find(c.errPart), std::string::npos)
        << c.what << ": " << r.err.message();
  }
}

TEST(ReadZip, ArchivesFromOtherTools) {
  // In the stored archive with a bad checksum, the recorded value 0x65e99a80 is the one dos.pdf
  // has in normal.zip, so it is the data that differs, not the record. A ZIP with no entries is
  // valid and gives an empty list without error.
  const Case cases[] = {
      {"deflated", zipFixture("normal.zip"), {"docs/uno.pdf", "docs/dos.pdf"}, ""},
      {"stored", zipFixture("normal-stored.zip"), {"docs/uno.pdf", "docs/dos.pdf"}, ""},
      {"deflated, second entry fails its CRC",
       zipFixture("crc-bad.zip"),
       {"docs/uno.pdf"},
       "el archivo docs/dos.pdf dentro del ZIP no se pudo leer: suma de verificación CRC-32 "
       "incorrecta"},
      {"stored, second entry fails its CRC",
       zipFixture("crc-bad-stored.zip"),
       {"docs/uno.pdf"},
       "incorrecta (0x772fa69a en lugar de 0x65e99a80)"},
      {"folder entry and a file in it", zipFixture("carpeta.zip"), {"carpeta/a.pdf"}, ""},
      {"sizes and offsets in ZIP64 records", zipFixture("zip64.zip"), {"uno.pdf", "dos.pdf"}, ""},
      {"hostile names are returned as stored",
       zipFixture("evil-paths.zip"),
       {"../../evil.pdf", "C:/x/evil.pdf"},
       ""},
      {"only an end-of-directory record", zipFixture("empty.zip"), {}, ""},
  };
  for (const auto& c : cases) expectRead(c);
  // The caller keeps no copy of the archive bytes after this call, so the entries themselves must
  // keep alive whatever Data refers to.
  Entries r = readZip(zipFixture("normal.zip"));
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Data.size(), 588u);
  EXPECT_EQ(testing::crc(r.value[0].Data), 0xd372f9d4u);
  EXPECT_EQ(testing::crc(r.value[1].Data), 0x65e99a80u);
}

TEST(ReadZip, NamesDataAndDamage) {
  const std::string whole =
      zipOf({{.name = "a.pdf", .data = "uno"}, {.name = "b.pdf", .data = "dos"}});
  // An unflagged name is taken as UTF-8 if it is valid as such, otherwise as code page 850: byte
  // A4 is ñ there, and B5 is Á, which it is not in code page 437. A folder is known by its
  // attribute or by a final slash, not by being empty, so vacío.pdf is returned. Cutting 30 bytes
  // removes the end record, 22 bytes without a comment, and the end of the directory.
  const Case cases[] = {
      {"names flagged UTF-8",
       zipOf({{.name = "Año.pdf", .data = "x", .utf8Flag = true}}),
       {"Año.pdf"},
       ""},
      {"unflagged names in the OEM code page, or UTF-8 when they are",
       zipOf({{.name = "A\xa4o.pdf", .data = "x"},
              {.name = "Añ.pdf", .data = "y"},
              {.name = "Resoluci\xa2n \xb5NGEL N\xa5\x82z.pdf", .data = "z"}}),
       {"Año.pdf", "Añ.pdf", "Resolución ÁNGEL NÑéz.pdf"},
       ""},
      {"folder entry by attribute",
       zipOf({{.name = "dir", .directory = true}, {.name = "f", .data = "1"}}),
       {"f"},
       ""},
      {"folder entry by name",
       zipOf({{.name = "dir/"}, {.name = "dir/f", .data = "1"}}),
       {"dir/f"},
       ""},
      {"empty file", zipOf({{.name = "vacío.pdf", .data = ""}}), {"vacío.pdf"}, ""},
      {"second entry fails its CRC",
       zipOf({{.name = "a.pdf", .data = "uno"}, {.name = "b.pdf", .data = "dos", .fileCRC = 7}}),
       {"a.pdf"},
       "el archivo b.pdf dentro del ZIP no se pudo leer"},
      {"cut before its central directory", whole.substr(0, whole.size() - 30), {}, "ZIP ilegible"},
      {"not a ZIP", "%PDF-1.4 nothing", {}, "ZIP ilegible"},
      {"nothing", "", {}, "ZIP ilegible"},
  };
  for (const auto& c : cases) expectRead(c);
  Entries r = readZip(whole);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[1].Data, "dos");
  ASSERT_NE(r.value[1].held, nullptr);
  // Entries stay valid when copied away from the result.
  rarEntry copy = r.value[1];
  // Gives up the result's own hold on the data. The copy stays readable because it has a share of
  // its own through held.
  r = Entries{};
  EXPECT_EQ(copy.Data, "dos");
}

// The central directory is what the archive holds: its order, its names (a local header
// may say otherwise) and every entry it lists, a repeated one included.
TEST(ReadZip, EntriesAsTheCentralDirectoryListsThem) {
  using testing::zipListed;
  using testing::ZipLocal;
  // One record is deflated and the others stored, so both forms are read through the directory.
  // The numbers given to zipListed below are positions in this list, counted from 0.
  const std::vector<ZipLocal> abc = {
      {.name = "a.pdf", .data = "uno"},
      {.name = "b.pdf", .data = "dos", .deflate = true},
      {.name = "c.pdf", .data = "tres"},
  };
  // Repeated entries are returned twice; making their names distinct is left to unpacking. For
  // deflated data the declared size must match exactly: 5000 bytes against a declared 100 is too
  // much, and 5 against 9000 is incomplete. In both cases the entry is dropped.
  struct Listed {
    const char* what;
    std::string data;
    std::vector<std::pair<std::string, std::string>> entries;  // name and data
    std::string errPart;
  } cases[] = {
      {"listed c, a, b",
       zipListed(abc, {{2, "c.pdf"}, {0, "a.pdf"}, {1, "b.pdf"}}),
       {{"c.pdf", "tres"}, {"a.pdf", "uno"}, {"b.pdf", "dos"}},
       ""},
      {"central names differ from the local ones",
       zipListed(abc, {{0, "Oficio 1.pdf"}, {1, "carpeta/Oficio 2.pdf"}}),
       {{"Oficio 1.pdf", "uno"}, {"carpeta/Oficio 2.pdf", "dos"}},
       ""},
      {"one record listed twice under one name",
       zipListed(abc, {{1, "b.pdf"}, {1, "b.pdf"}}),
       {{"b.pdf", "dos"}, {"b.pdf", "dos"}},
       ""},
      {"a local record the directory does not list",
       zipListed(abc, {{0, "a.pdf"}}),
       {{"a.pdf", "uno"}},
       ""},
      {"declared size smaller than what inflates",
       zipListed(
           {{.name = "x.pdf", .data = std::string(5000, 'x'), .deflate = true, .declared = 100}},
           {{0, "x.pdf"}}),
       {},
       "el archivo x.pdf dentro del ZIP no se pudo leer: da más datos de los que declara"},
      {"declared size larger than what inflates",
       zipListed({{.name = "x.pdf", .data = "corto", .deflate = true, .declared = 9000}},
                 {{0, "x.pdf"}}),
       {},
       "el archivo x.pdf dentro del ZIP no se pudo leer: está incompleto"},
  };
  for (const auto& c : cases) {
    Entries r = readZip(c.data);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : r.value) got.emplace_back(e.Name, std::string(e.Data));
    EXPECT_EQ(got, c.entries) << c.what;
    if (c.errPart.empty()) {
      EXPECT_TRUE(r.err.ok()) << c.what << ": " << r.err.message();
    } else {
      EXPECT_NE(r.err.message().find(c.errPart), std::string::npos)
          << c.what << ": " << r.err.message();
    }
  }
}

TEST(ReadZip, BombIsStoppedBeforeItsBytesAreHeld) {
  // The entriesBefore field counts what was accepted before the stop: 4 × 8 MiB is exactly 32 MiB,
  // so the fifth entry crosses the limit. The 600 MiB entry is refused on its declared size alone,
  // leaving 0.
  struct Bomb {
    const char* what;
    std::string data;
    std::string errPart;
    size_t entriesBefore;
  } bombs[] = {
      // Past the ratio limit once more than 32 MiB came out of a few kilobytes.
      {"5 × 8 MiB from a few kilobytes", testing::zipBomb(5), "más de 100 veces su tamaño", 4},
      // Past the total as soon as the declared sizes say so, before anything is inflated.
      {"an entry that declares 600 MiB",
       testing::zipListed({{.name = "x.pdf", .data = "x", .declared = 600u << 20}}, {{0, "x.pdf"}}),
       "se descomprimiría en más de 512 MB", 0},
  };
  for (const auto& c : bombs) {
    // Keeps the cases meaningful: from under 64 KiB, a single 8 MiB entry is already more than 128
    // times the input, so it is the 32 MiB allowance that lets the first four through.
    EXPECT_LT(c.data.size(), 64u << 10) << c.what;
    Entries r = readZip(c.data);
    EXPECT_TRUE(errorIs(r.err, errArchiveTooLarge)) << c.what << ": " << r.err.message();
    EXPECT_NE(r.err.message().find(c.errPart), std::string::npos) << r.err.message();
    EXPECT_EQ(r.value.size(), c.entriesBefore) << c.what;
  }
}

}  // namespace
}  // namespace orvelo::archive
