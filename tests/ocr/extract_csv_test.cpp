/*
 * Checks the CSV side of the extracts: shortening a letter's path to one relative to the account
 * folder, reading CSV text that breaks the quoting rules, writing a file with exact bytes, and
 * merging a run's rows into the accumulated extract. The merge tests put an old file on disk, call
 * appendAccumulated with the new rows and the letters read in the run, and read the result back
 * with the lenient reader. The last two make the read or the write fail and require an error, with
 * what was on disk left in place.
 */
#include "ocr/extract_csv.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// A relative path as the program writes it on this platform: with the system's separator
// (the officers' extracts on Windows read «Aviso\Oficio 1.pdf»).
std::string native(const std::string& slashed) {
  // make_preferred turns slashes into backslashes on Windows and changes nothing on POSIX, so the
  // wanted values can be written once with slashes.
  fs::path p = base::pathFromText(slashed);
  p.make_preferred();
  return base::pathText(p);
}

TEST(RelPath, Table) {
  struct Case {
    PathStyle style;
    std::string base, target, want;
  };
  // A path is shortened only when the base matches whole components of the target after "." and
  // ".." are resolved: "/a/bc/x.pdf" does not lie in "/a/b". Otherwise the target comes back as it
  // was given. A result that would begin with two dots is refused too, even for a folder named
  // "..x". The Windows style also ignores letter case, accented letters included, and takes either
  // slash.
  const std::vector<Case> cases = {
      {PathStyle::posix, "/a/b", "/a/b/c/d.pdf", "c/d.pdf"},
      {PathStyle::posix, "/a/b/", "/a/b/./c//d.pdf", "c/d.pdf"},
      {PathStyle::posix, "/a/b", "/a/b/../b/x.pdf", "x.pdf"},
      {PathStyle::posix, "/a/b", "/a/b/c/../../b/x.pdf", "x.pdf"},
      {PathStyle::posix, "/a/b", "/a/b", "."},
      {PathStyle::posix, "/a/b", "/a/B/c.pdf", "/a/B/c.pdf"},  // letter case counts
      {PathStyle::posix, "/a/b", "/a/c.pdf", "/a/c.pdf"},      // would climb out
      {PathStyle::posix, "/a/b", "/a/bc/x.pdf", "/a/bc/x.pdf"},
      {PathStyle::posix, "/a/b", "c/d.pdf", "c/d.pdf"},  // relative against absolute
      {PathStyle::posix, "/a/b", "/a/b/..x/y.pdf", "/a/b/..x/y.pdf"},
      {PathStyle::windows, "C:\\Users\\Ana\\Cuenta", "c:\\users\\ana\\CUENTA\\Aviso\\Oficio 1.pdf",
       "Aviso\\Oficio 1.pdf"},
      {PathStyle::windows, "C:\\a", "C:/a/b/x.pdf", "b\\x.pdf"},
      {PathStyle::windows, "C:\\a", "D:\\a\\x.pdf", "D:\\a\\x.pdf"},
      {PathStyle::windows, "C:\\a", "C:\\b\\..\\A\\x.pdf", "x.pdf"},
      {PathStyle::windows, "C:\\Años", "c:\\AÑOS\\x.pdf", "x.pdf"},
      {PathStyle::windows, "\\\\srv\\share\\a", "\\\\SRV\\Share\\a\\x.pdf", "x.pdf"},
      {PathStyle::windows, "C:\\a\\b", "C:\\a\\c\\x.pdf", "C:\\a\\c\\x.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relPathStyled(c.base, c.target, c.style), c.want) << c.base << " → " << c.target;
  }
  EXPECT_EQ(relPath(native("/cuenta"), native("/cuenta/x/Oficio.pdf")), native("x/Oficio.pdf"));
  TempDir t;
  const fs::path account = t.path() / base::pathFromText("Cuenta de Peña");
  EXPECT_EQ(relPath(base::pathText(account),
                    base::pathText(account / base::pathFromText("2025-03-07 - Aviso (123)") /
                                   "Oficio 1.pdf")),
            native("2025-03-07 - Aviso (123)/Oficio 1.pdf"));
}

TEST(ReadCSVLenient, Table) {
  struct Case {
    std::string in;
    Records want;
  };
  // Blank lines give no record, but a line holding only a quoted empty field does, and spaces
  // around a value are kept. A line break inside quotes comes out as a bare "\n" even when the
  // input has "\r\n".
  const std::vector<Case> cases = {
      {"a,b\r\nc\n", {{"a", "b"}, {"c"}}},
      {"a,b", {{"a", "b"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\n\r\n a \n", {{" a "}}},
      {"\"x\"\"y\",z\n", {{"x\"y", "z"}}},
      {"a\"b,c\n", {{"a\"b", "c"}}},        // a quote inside an unquoted field
      {"\"ab\"c\",d\n", {{"ab\"c", "d"}}},  // a quote not followed by a separator
      {"\"multi\r\nline\",x\r\n", {{"multi\nline", "x"}}},
      {"\"open\nrest", {{"open\nrest"}}},  // the file ends inside the quotes
      {"\"q\"\n\"\"\n", {{"q"}, {""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(readCSVLenient(c.in), c.want) << c.in;
}

TEST(WriteCSVAll, ExactBytes) {
  TempDir dir;
  fs::path path = dir.path() / "nueva" / "carpeta" / "x.csv";
  // The two folders above the file do not exist yet, so the writer has to create them.
  ASSERT_TRUE(writeCSVAll(path, {"Nombre", "Detalle"},
                          {{"\"Grupo Alfa\"", "línea 1\nlínea 2\r\nfin"}, {"", "a,b"}})
                  .ok());
  EXPECT_EQ(slurp(path),
            "\xEF\xBB\xBF\"Nombre\",\"Detalle\"\r\n"
            "\"\"\"Grupo Alfa\"\"\",\"línea 1\nlínea 2\r\nfin\"\r\n"
            "\"\",\"a,b\"\r\n");
  // The 12 characters of a quoted name become 16.
  EXPECT_EQ(base::csvRecord({"\"Grupo Alfa\""}, {.quoteAll = true}).size() - 1, 16u);

  ASSERT_TRUE(writeCSVAll(path, {"Solo"}, {}).ok());
  EXPECT_EQ(slurp(path), "\xEF\xBB\xBF\"Solo\"\r\n");
}

ExtractRow row(const std::string& nombre, const std::string& rfc, const std::string& oficio,
               const std::string& archivo) {
  ExtractRow r;
  r[kColNombre] = nombre;
  r[kColRFC] = rfc;
  r[kColOficio] = oficio;
  r[kColArchivo] = archivo;
  return r;
}

std::string oldFile(const std::vector<ExtractRow>& rows) {
  std::string out = "\xEF\xBB\xBF";
  out += base::csvRecord({extractColumns.begin(), extractColumns.end()}, {true, true});
  for (const auto& r : rows) out += base::csvRecord({r.begin(), r.end()}, {true, true});
  return out;
}

class Accumulated : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "Extracto de oficios (acumulado).csv"; }
  // Name and "Archivo" of every data line of the merged file.
  std::vector<std::string> merged() const {
    std::string data = slurp(path());
    EXPECT_TRUE(data.starts_with(base::kUtf8Bom));
    // The mark at the start takes three bytes and is cut off here; left in, it would become part
    // of the first column name.
    Records recs = readCSVLenient(std::string_view(data).substr(3));
    EXPECT_FALSE(recs.empty());
    EXPECT_EQ(recs[0], std::vector<std::string>(extractColumns.begin(), extractColumns.end()));
    std::vector<std::string> out;
    for (size_t i = 1; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].size(), 15u);
      out.push_back(recs[i][kColNombre] + "@" + recs[i][kColArchivo]);
    }
    return out;
  }

  TempDir dir_;
};

TEST_F(Accumulated, MissingFileIsCreated) {
  ASSERT_TRUE(appendAccumulated(path(), {row("ANA", "", "1", "A/x.pdf")}, {"A/x.pdf"}).ok());
  EXPECT_EQ(merged(), (std::vector<std::string>{"ANA@A/x.pdf"}));
}

TEST_F(Accumulated, MergeRules) {
  const std::string ax = native("A/x.pdf"), by = native("B/y.pdf"), cz = native("C/z.pdf");
  struct Case {
    const char* name;
    std::vector<ExtractRow> old;
    std::vector<ExtractRow> fresh;
    std::vector<std::string> files;
    std::vector<std::string> want;
  };
  // The letters listed in files lose their old rows, whether or not the run has new rows for them;
  // kept rows come first, in their old order, and the new ones follow. A person counts as the same
  // when letter number, name and RFC agree with case and accents set aside: "José Pérez" with
  // "pepj800101aa1" gives way to "JOSE PEREZ" with "PEPJ800101AA1". Another RFC, or an empty name,
  // keeps the old row.
  const std::vector<Case> cases = {
      {"a letter read again replaces its rows",
       {row("ANA", "", "1", ax), row("BETO", "", "2", by), row("CARLA", "", "1", ax)},
       {row("ANA", "", "1", ax)},
       {ax},
       {"BETO@" + by, "ANA@" + ax}},
      {"a letter of the run without new rows loses its old ones",
       {row("ANA", "", "1", ax), row("BETO", "", "2", cz)},
       {},
       {cz},
       {"ANA@" + ax}},
      {"old rows without Archivo are dropped",
       {row("ANA", "", "1", ""), row("BETO", "", "2", by)},
       {},
       {},
       {"BETO@" + by}},
      {"the same person under the same letter number moves to the new letter",
       {row("José Pérez", "pepj800101aa1", "110/A/1/2025", ax),
        row("JOSE PEREZ", "OTRO800101AA1", "110/A/1/2025", ax), row("", "", "110/A/1/2025", ax)},
       {row("JOSE PEREZ", "PEPJ800101AA1", "110/A/1/2025", by)},
       {by},
       {"JOSE PEREZ@" + ax, "@" + ax, "JOSE PEREZ@" + by}},
      {"an absolute Archivo inside the folder is compared and kept relative",
       {row("ANA", "", "1", base::pathText(dir_.path() / "A" / "x.pdf")),
        row("BETO", "", "2", base::pathText(dir_.path() / "B" / "y.pdf")),
        row("CARLA", "", "3", "/otra/parte/z.pdf")},
       {row("DANI", "", "4", ax)},
       {ax},
       {"BETO@" + by, "CARLA@/otra/parte/z.pdf", "DANI@" + ax}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(path(), oldFile(c.old));
    ASSERT_TRUE(appendAccumulated(path(), c.fresh, c.files).ok());
    EXPECT_EQ(merged(), c.want);
  }
}

TEST_F(Accumulated, OldColumnsMatchedByName) {
  // Reordered, padded and repeated names, a column of the user's own, a missing column, a
  // short line and lenient quotes.
  spit(path(),
       " Archivo ,Comentario,Nombre,RFC,Nombre,No. de oficio\n"
       "B/y.pdf,mío,viejo,AAA010101AAA,\"BE\"TO\",9\n"
       "C/z.pdf,x,y,R\"FC\n"
       "\"D/w.pdf\"\n");
  // With no new rows and no letters read, the merge only rewrites the old lines under the current
  // columns.
  ASSERT_TRUE(appendAccumulated(path(), {}, {}).ok());
  std::string data = slurp(path());
  Records recs = readCSVLenient(std::string_view(data).substr(3));
  ASSERT_EQ(recs.size(), 4u);
  ExtractRow first{};
  first[kColArchivo] = "B/y.pdf";
  // Of the two "Nombre" columns the later one wins, so "viejo" is dropped along with the user's
  // own "mío".
  first[kColNombre] = "BE\"TO";
  first[kColRFC] = "AAA010101AAA";
  first[kColOficio] = "9";
  EXPECT_EQ(recs[1], std::vector<std::string>(first.begin(), first.end()));
  EXPECT_EQ(recs[2][kColArchivo], "C/z.pdf");
  EXPECT_EQ(recs[2][kColRFC], "R\"FC");
  EXPECT_EQ(recs[2][kColNombre], "");  // the later "Nombre" column is beyond the line
  EXPECT_EQ(recs[3][kColArchivo], "D/w.pdf");
}

TEST_F(Accumulated, UnreadableFileIsLeftAlone) {
  // A folder with something in it stands where the file should be, so it can neither be read as a
  // CSV nor replaced by a rename.
  fs::create_directories(path() / "dentro");
  base::Error err = appendAccumulated(path(), {row("ANA", "", "1", "A/x.pdf")}, {"A/x.pdf"});
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(fs::is_directory(path() / "dentro"));
}

TEST_F(Accumulated, FailedWriteKeepsTheOldFile) {
  std::string old = oldFile({row("BETO", "", "2", "B/y.pdf")});
  spit(path(), old);
  // Returning false stops the write just before the new file takes the old one's place.
  base::setBeforeRenameHook([](const fs::path&) { return false; });
  base::Error err = appendAccumulated(path(), {row("ANA", "", "1", "A/x.pdf")}, {"A/x.pdf"});
  // The hook outlives the call, so it is taken out before the checks; otherwise later tests could
  // not write their files.
  base::setBeforeRenameHook(nullptr);
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(slurp(path()), old);
}

}  // namespace
}  // namespace orvelo::ocr
