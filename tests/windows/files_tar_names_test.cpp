// The fallback through the system's tar.exe (bsdtar, as Windows 10 and later ship it) gives
// its files the names the program's own unpacking would: no device names, no trailing dots
// or spaces, no name too long to open, and nothing outside the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/unpack_tar.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::archive::testing::tarOf;
using orvelo::base::FolderEntry;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::slurp;
using orvelo::testing::spit;
using orvelo::testing::TempDir;

// Every file below `root`, relative to it with "/", in lexical order.
std::vector<std::string> treeOf(const fs::path& root, const std::string& prefix = "") {
  std::vector<std::string> out;
  for (const FolderEntry& e : orvelo::base::listFolder(root)) {
    const std::string name = prefix + pathText(e.path.filename());
    if (e.kind == FolderEntry::Kind::folder) {
      std::vector<std::string> below = treeOf(e.path, name + "/");
      out.insert(out.end(), below.begin(), below.end());
    } else {
      out.push_back(name);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WindowsTarNames, FilesGetTheProgramsCleanedNamesInsideTheDestination) {
  TempDir t;
  const fs::path out = t.path() / pathFromText("Oficios de diciembre");
  const std::string longStem(120, 'n');
  // tar itself replaces the characters Windows refuses ("*" here) with "_".
  const fs::path archive = t.path() / "in.tar";
  spit(archive, tarOf({{"CON.pdf", "1"},
                       {"aux", "2"},
                       {"COM1/LPT1.txt", "3"},
                       {"Oficio final.", "8"},
                       {"Anexos/Acuse.pdf", "4"},
                       {"Oficio de Peña.pdf", "5"},
                       {longStem + ".pdf", "6"},
                       {"Año *2025*.pdf", "7"}}));
  auto [paths, err] = orvelo::archive::unpackWithTar(archive, out);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(treeOf(t.path()),
            (std::vector<std::string>{
                "Oficios de diciembre/Anexos/Acuse.pdf", "Oficios de diciembre/Año _2025_.pdf",
                "Oficios de diciembre/COM1_/LPT1_.txt", "Oficios de diciembre/CON_.pdf",
                "Oficios de diciembre/Oficio de Peña.pdf", "Oficios de diciembre/Oficio final",
                "Oficios de diciembre/aux_",
                "Oficios de diciembre/" + std::string(90, 'n') + ".pdf", "in.tar"}));
  EXPECT_EQ(slurp(out / "CON_.pdf"), "1");
  EXPECT_EQ(slurp(out / "COM1_" / "LPT1_.txt"), "3");
  EXPECT_EQ(paths.size(), 5u) << "only the PDFs are listed";

  // A later run extracts over the earlier one's files.
  spit(archive, tarOf({{"CON.pdf", "otra vez"}}));
  auto again = orvelo::archive::unpackWithTar(archive, out);
  ASSERT_TRUE(again.err.ok()) << again.err.message();
  EXPECT_EQ(slurp(out / "CON_.pdf"), "otra vez");
}

// Two names the cleaning makes one are told apart; two names that are one on disk for tar
// itself (Windows does not tell letter case apart) keep the first, and the second is an
// error, never a silent loss. Names climbing out are refused.
TEST(WindowsTarNames, NamesThatCleanAlikeAreToldApartAndNothingEscapes) {
  TempDir t;
  const fs::path out = t.path() / "dest" / "out";
  const fs::path archive = t.path() / "in.tar";
  spit(archive, tarOf({{"CON.pdf", "1"},
                       {"CON_.pdf", "2"},
                       {"Sub/uno.pdf", "3"},
                       {"SUB/UNO.pdf", "4"},
                       {"../../fuera.pdf", "5"},
                       {"ok.pdf", "6"}}));
  auto [paths, err] = orvelo::archive::unpackWithTar(archive, out);
  EXPECT_NE(err.message().find("../../fuera.pdf: "), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("; 1 archivo(s) con el mismo nombre en el disco que otro"),
            std::string::npos)
      << err.message();
  EXPECT_EQ(treeOf(t.path() / "dest"), (std::vector<std::string>{"out/CON_ (2).pdf", "out/CON_.pdf",
                                                                 "out/Sub/uno.pdf", "out/ok.pdf"}));
  EXPECT_EQ(slurp(out / "CON_.pdf") + slurp(out / "CON_ (2).pdf"), "12");
  EXPECT_EQ(slurp(out / "Sub" / "uno.pdf"), "3");
  EXPECT_EQ(paths.size(), 4u);
  std::vector<std::string> besideOut;
  for (const FolderEntry& e : orvelo::base::listFolder(t.path() / "dest")) {
    besideOut.push_back(pathText(e.path.filename()));
  }
  EXPECT_EQ(besideOut, std::vector<std::string>{"out"}) << "the private folder is gone";
  EXPECT_EQ(treeOf(t.path()).size(), 5u) << "nothing written outside";
}

}  // namespace
