/*
 * Pins down the exact bytes of the download log and how it is saved: an earlier log is either
 * replaced completely or left as it was. downloadLog makes the text and writeCSV stores it, so the
 * saving tests compare the file with downloadLog's text for the same rows.
 */
#include "download_log/download_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::download_log {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

TEST(DownloadLog, ExactBytes) {
  // Quotes are used only where needed: for a comma, a quote, a line break, a leading space, or a
  // field that is exactly \. and nothing more. A trailing space, a semicolon and \.x stay bare.
  std::vector<DownloadRow> rows = {
      {"2025-03-07", "Aviso, con coma", "123", "Oficio", "/d/a.pdf", "Descargado", ""},
      {"", "Dice \"urgente\"", "124", " espacio", "\\.", "Ya existía", "A; B"},
      {"2025-03-08", "dos\nlíneas", "125", "x\ry", "\\.x", "ERROR: HTTP 500", "fin "},
  };
  // The byte order mark is a literal of its own because a hex escape takes every hex digit after
  // it, and the F of «Fecha» is one.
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
  // Neither dest nor Cuenta exists yet, so this first call has to create both; an error that tests
  // false means success.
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
  std::vector<DownloadRow> first = {{"", "a", "1", "b", "c", "Descargado", ""}};
  EXPECT_FALSE(writeCSV(log, first));
  // Returning false stops the save after the new text is written but before it takes the log's
  // name.
  base::setBeforeRenameHook([](const fs::path&) { return false; });  // the process ends here
  EXPECT_TRUE(writeCSV(log, {{"", "z", "2", "b", "c", "Descargado", ""}}));
  // The hook outlives the test unless cleared, and would make later saves in this process fail.
  base::setBeforeRenameHook(nullptr);
  EXPECT_EQ(slurp(log), downloadLog(first));
}

// The failure names the log the user would look for, never the temporary file beside it.
TEST(WriteCSV, UnwritableLocationSaysWhichFileAndWhyInSpanish) {
  TempDir tmp;
  // A plain file stands where the log's folder should be, so the folder cannot be created.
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
}  // namespace orvelo::download_log
