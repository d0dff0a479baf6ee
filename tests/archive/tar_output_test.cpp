/*
 * Checks how the text that tar prints is read back: which lines speak of an archive entry, and
 * which extracted files are deleted because of them. The first test plants files, passes
 * hand-written output to removeReportedFiles and looks at what is left on disk; the second looks
 * at the name and message pairs that reportedEntries returns. No tar is run, so the cases depend
 * only on the strings given here.
 */
#include "archive/tar_output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace orvelo::archive {
namespace {

namespace fs = std::filesystem;

TEST(RemoveReportedFiles, OnlyNamedFilesInsideTheFolder) {
  orvelo::testing::TempDir t;
  const fs::path root = t.path() / "dest";
  const fs::path outside = t.path() / "victim.pdf";
  for (const char* f :
       {"docs/dos.pdf", "docs/uno.pdf", "b.txt", "con espacio.pdf", "tar.exe", "Oficio.pdf"}) {
    orvelo::testing::spit(root / f, "x");
  }
  orvelo::testing::spit(outside, "keep");
  fs::create_directories(root / "carpeta");

  // Some lines end in \r\n, some in \n and the last in neither. Both names with ".." resolve to
  // victim.pdf beside dest, and the absolute path names the same file.
  const std::string output =
      "docs/dos.pdf: ZIP bad CRC: 0xa22f7f5d should be 0x65e99a80\r\n"
      "b.txt: Invalid PPMd sequence\n"
      "con espacio.pdf: Truncated RAR file data\n"
      "carpeta: Can't restore time\n"
      "OFICIO.pdf: Already exists\r\n"
      "../victim.pdf: Path contains '..'\n"
      "docs/../../victim.pdf: Path contains '..'\n" +
      outside.string() + ": absolute\n" +
      "missing.pdf: Invalid header\n"
      ": no name\n"
      "no colon here\n"
      "tar.exe: Error exit delayed from previous errors.";
  removeReportedFiles(root, output);

  EXPECT_FALSE(fs::exists(root / "docs" / "dos.pdf"));
  EXPECT_FALSE(fs::exists(root / "b.txt"));
  EXPECT_FALSE(fs::exists(root / "con espacio.pdf"));
  EXPECT_TRUE(fs::exists(root / "docs" / "uno.pdf"));
  EXPECT_TRUE(fs::is_directory(root / "carpeta"));
  EXPECT_TRUE(fs::exists(root / "tar.exe"));  // the line was tar's own
  // OFICIO.pdf in the output differs from this file only in case, so a file system that ignores
  // case would find it under the reported name.
  EXPECT_TRUE(fs::exists(root / "Oficio.pdf")) << "another entry's file, kept by -k";
  EXPECT_EQ(orvelo::testing::slurp(outside), "keep");
}

// The lines tar writes for entries are told from its own, also for entries whose name
// starts like the program's.
TEST(ReportedEntries, NamesEveryEntryLineAndNoneOfTarsOwn) {
  const auto entries = reportedEntries(
      "tarifas.pdf: Truncated RAR file data\r\n"
      "tar: Error exit delayed from previous errors.\n"
      "bsdtar: Error opening archive\n"
      "tar.exe: Error exit delayed from previous errors.\n"
      "docs/OFICIO.pdf: Already exists\n"
      ": no name\n"
      "no colon here");
  // Two of the seven lines give an entry; the three program names, the empty name and the line
  // without a colon give none.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "tarifas.pdf");
  EXPECT_EQ(entries[0].message, "Truncated RAR file data");
  EXPECT_EQ(entries[1].name, "docs/OFICIO.pdf");
  EXPECT_EQ(entries[1].message, "Already exists");
}

}  // namespace
}  // namespace orvelo::archive
