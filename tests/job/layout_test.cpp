#include "job/layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::job {
namespace {

namespace fs = std::filesystem;
using testing::dataPath;
using testing::slurp;
using testing::spit;
using testing::TempDir;

std::string completePdf() { return "%PDF-1.4\n" + std::string(120, 'x') + "\n%%EOF\n"; }

TEST(NoticeFolderName, Cases) {
  struct Case {
    std::string date, title, id, want;
  } cases[] = {
      {"2025-03-07", "Aviso: 12/2024 *urgente*", "123", "2025-03-07 - Aviso 12 2024 urgente (123)"},
      {"", "Aviso", "7", "sin fecha - Aviso (7)"},
      // The title is cut to 50 characters before the identifier is added, so the
      // identifier survives a long title; accents count as one character each.
      {"2025-01-02", std::string(45, 'a') + "ÁÉÍÓÚ" + "sobrante", "0042",
       "2025-01-02 - " + std::string(45, 'a') + "ÁÉÍÓÚ (0042)"},
      {"2025-01-02", "Título\tcon\nsaltos", "9", "2025-01-02 - Título con saltos (9)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(noticeFolderName(c.date, c.title, c.id), c.want) << c.title;
  }
}

TEST(NoticeFolderName, WholeNameIsLimitedTo110Characters) {
  std::string got = noticeFolderName("2025-01-02", std::string(50, 'b'), std::string(80, '1'));
  EXPECT_EQ(got, "2025-01-02 - " + std::string(50, 'b') + " (" + std::string(45, '1'));
}

TEST(AccountFolder, NameIsCleanedAndCutTo60Characters) {
  fs::path dest = "/destino";
  EXPECT_EQ(accountFolder(dest, "Banco: Norte / Sur"), dest / "Banco Norte Sur");
  std::string longName = std::string(58, 'n') + " .xyzxyzxyz";
  EXPECT_EQ(accountFolder(dest, longName), dest / std::string(58, 'n'));
}

TEST(ExistingDownload, FindsCompleteCopiesUnderEveryName) {
  TempDir tmp;
  fs::path folder = tmp.path() / "aviso";
  fs::create_directories(folder);
  fs::path target = folder / "Oficio.pdf";

  EXPECT_EQ(existingDownload(target), fs::path());

  spit(target, std::string(50, 'x'));  // cut short: fetched again
  EXPECT_EQ(existingDownload(target), fs::path());

  fs::copy_file(dataPath("archive/zip/normal.zip"), folder / "Oficio.zip");
  EXPECT_EQ(existingDownload(target), folder / "Oficio.zip");

  fs::copy_file(dataPath("archive/rar/test_read_format_rar.rar"), folder / "Oficio.rar");
  EXPECT_EQ(existingDownload(target), folder / "Oficio.rar");

  spit(target, completePdf());
  EXPECT_EQ(existingDownload(target), target);
}

TEST(ExistingDownload, DamagedArchiveIsNotACopy) {
  TempDir tmp;
  fs::path target = tmp.path() / "Oficio.pdf";
  fs::copy_file(dataPath("archive/zip/crc-bad.zip"), tmp.path() / "Oficio.zip");
  EXPECT_EQ(existingDownload(target), fs::path());
}

TEST(ExistingDownload, EndingIsComparedWithExactCase) {
  TempDir tmp;
  fs::path target = tmp.path() / "Oficio.PDF";
  fs::copy_file(dataPath("archive/zip/normal.zip"), tmp.path() / "Oficio.zip");
  fs::copy_file(dataPath("archive/zip/normal.zip"), tmp.path() / "Oficio.PDF.zip");
  EXPECT_EQ(existingDownload(target), tmp.path() / "Oficio.PDF.zip");
}

TEST(DownloadLog, ExactBytes) {
  std::vector<base::DownloadRow> rows = {
      {"2025-03-07", "Aviso, con coma", "123", "Oficio", "/d/a.pdf", "Descargado", ""},
      {"", "Dice \"urgente\"", "124", " espacio", "\\.", "Ya existía", "A; B"},
      {"2025-03-08", "dos\nlíneas", "125", "x\ry", "\\.x", "ERROR: HTTP 500", "fin "},
  };
  std::string want =
      "\xEF\xBB\xBF"
      "Fecha aviso,Aviso,ID aviso,Documento,Archivo,Estado,Nombre en el oficio\n"
      "2025-03-07,\"Aviso, con coma\",123,Oficio,/d/a.pdf,Descargado,\n"
      ",\"Dice \"\"urgente\"\"\",124,\" espacio\",\"\\.\",Ya existía,A; B\n"
      "2025-03-08,\"dos\nlíneas\",125,\"x\ry\",\\.x,ERROR: HTTP 500,fin \n";
  EXPECT_EQ(downloadLog(rows), want);
}

TEST(WriteCSV, CreatesFoldersAndReplacesAnEarlierLog) {
  TempDir tmp;
  fs::path log = tmp.path() / "dest" / "Cuenta" / "Bitacora 2025-03-07 0930.csv";
  EXPECT_FALSE(writeCSV(log, {{"", "a", "1", "b", "c", "Descargado", ""}}));
  EXPECT_FALSE(writeCSV(log, {{"", "z", "2", "b", "c", "Descargado", ""}}));
  EXPECT_EQ(slurp(log), downloadLog({{"", "z", "2", "b", "c", "Descargado", ""}}));
  for (const auto& entry : fs::directory_iterator(log.parent_path())) {
    EXPECT_EQ(entry.path(), log) << "no temporary file is left behind";
  }
}

TEST(WriteCSV, InterruptedReplacementLeavesTheEarlierLogWhole) {
  TempDir tmp;
  fs::path log = tmp.path() / "Bitacora 2025-03-07 0930.csv";
  std::vector<base::DownloadRow> first = {{"", "a", "1", "b", "c", "Descargado", ""}};
  EXPECT_FALSE(writeCSV(log, first));
  base::setBeforeRenameHook([](const fs::path&) { return false; });  // the process ends here
  EXPECT_TRUE(writeCSV(log, {{"", "z", "2", "b", "c", "Descargado", ""}}));
  base::setBeforeRenameHook(nullptr);
  EXPECT_EQ(slurp(log), downloadLog(first));
}

// The failure names the log the user would look for, never the temporary file beside it.
TEST(WriteCSV, UnwritableLocationSaysWhichFileAndWhyInSpanish) {
  TempDir tmp;
  spit(tmp.path() / "archivo", "no es carpeta");
  const fs::path log = tmp.path() / "archivo" / "Bitacora.csv";
  base::Error err = writeCSV(log, {});
  // The reason is the system's: «no es una carpeta» here, Windows' own words there.
  EXPECT_THAT(err.message(), ::testing::StartsWith("no se pudo guardar " + log.string() + ": "));
  EXPECT_THAT(err.message(), ::testing::Not(::testing::HasSubstr(".tmp-")));
  EXPECT_THAT(err.message(), ::testing::Not(::testing::HasSubstr("Not a directory")));
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace orvelo::job
