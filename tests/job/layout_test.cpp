#include "job/layout.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace orvelo::job {
namespace {

namespace fs = std::filesystem;
using testing::dataPath;
using testing::spit;
using testing::TempDir;

// Has both the header and the end marker, 136 bytes in all, unlike the 50 plain bytes used as a
// truncated download.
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
  // Forbidden characters act as separators and runs of blanks collapse, so "12/2024 *urgente*"
  // becomes "12 2024 urgente".
  for (const Case& c : cases) {
    EXPECT_EQ(noticeFolderName(c.date, c.title, c.id), c.want) << c.title;
  }
}

TEST(NoticeFolderName, WholeNameIsLimitedTo110Characters) {
  // The prefix takes 13 characters, the title 50 and " (" 2, which leaves 45 of the 80 digits and
  // drops the closing parenthesis.
  std::string got = noticeFolderName("2025-01-02", std::string(50, 'b'), std::string(80, '1'));
  EXPECT_EQ(got, "2025-01-02 - " + std::string(50, 'b') + " (" + std::string(45, '1'));
}

TEST(AccountFolder, NameIsCleanedAndCutTo60Characters) {
  fs::path dest = "/destino";
  EXPECT_EQ(accountFolder(dest, "Banco: Norte / Sur"), dest / "Banco Norte Sur");
  // Cutting at 60 leaves 58 letters plus " .", so the trailing space and dot must be trimmed after
  // the cut, not before.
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

  // The truncated PDF is still there, so the search has to go on to the archive names. Copies are
  // added from least to most preferred: zip, rar, then the PDF itself.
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
  // Both archives have the same content, so the name alone decides: ".PDF" is not stripped as
  // ".pdf" would be, and ".zip" is appended to it.
  EXPECT_EQ(existingDownload(target), tmp.path() / "Oficio.PDF.zip");
}

}  // namespace
}  // namespace orvelo::job
