// Deep folders on Windows: a notice folder below a synced Documents tree, with long Spanish
// names, passes the 260 UTF-16 units a plain path may have. Every file operation of the
// program must still reach it, and what cannot be used is told in words, naming the path.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::FolderEntry;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::base::systemPath;
using orvelo::testing::TempDir;

// Sorted, so that comparisons do not depend on the order in which the system lists a folder.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const FolderEntry& e : orvelo::base::listFolder(dir)) {
    names.push_back(pathText(e.path.filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the text of the result only; none of these paths has to exist.
TEST(WindowsLongPaths, SystemFormIsAbsoluteNormalisedAndLiteral) {
  const std::wstring cwd = fs::current_path().native();
  struct Case {
    std::wstring in, want;
  };
  const std::vector<Case> cases = {
      {L"C:\\Users\\Ana\\Año\\x.pdf", L"\\\\?\\C:\\Users\\Ana\\Año\\x.pdf"},
      {L"C:/Users/Ana/./Avisos/../Año/x.pdf", L"\\\\?\\C:\\Users\\Ana\\Año\\x.pdf"},
      {L"\\\\servidor\\compartida\\Avisos\\x.pdf",
       L"\\\\?\\UNC\\servidor\\compartida\\Avisos\\x.pdf"},
      {L"//servidor/compartida/./Avisos/../x.pdf", L"\\\\?\\UNC\\servidor\\compartida\\x.pdf"},
      {L"\\\\?\\C:\\ya\\larga", L"\\\\?\\C:\\ya\\larga"},
      {L"Avisos\\x.pdf", L"\\\\?\\" + cwd + L"\\Avisos\\x.pdf"},
  };
  for (const Case& c : cases) {
    // The path is printed on failure because the loop has no other sign of which case it was.
    EXPECT_EQ(systemPath(fs::path(c.in)).native(), c.want) << pathText(fs::path(c.in));
  }
}

TEST(WindowsLongPaths, EveryFileOperationReachesADeepAccentedFolder) {
  TempDir t;
  const fs::path root = t.path() / pathFromText("Documentos de José Ñúñez");
  fs::path deep = root;
  // Each folder name has about 43 UTF-16 units, far below the 255 allowed for one name, so only
  // the total length is put to the test.
  for (int i = 0; deep.native().size() < 400; ++i) {
    deep /= pathFromText("Aviso " + std::to_string(i) + " de la Comisión — año señalado ñandú");
  }
  ASSERT_GT(deep.native().size(), 400u);

  ASSERT_TRUE(orvelo::base::makeRealDirs(root, deep).ok());
  EXPECT_EQ(orvelo::base::kindOf(deep), FolderEntry::Kind::folder);
  EXPECT_TRUE(orvelo::base::refuseLinks(root, deep).ok());
  ASSERT_TRUE(orvelo::base::makeRealDirs(root, deep).ok()) << "made again: nothing to do";
  const fs::path logs = deep / pathFromText("Bitácoras") / pathFromText("2025 año");
  ASSERT_TRUE(orvelo::base::makeDirs(logs).ok());
  ASSERT_TRUE(orvelo::base::makeDirs(logs).ok()) << "made again: nothing to do";
  EXPECT_EQ(orvelo::base::kindOf(logs), FolderEntry::Kind::folder);
  // Removed with its contents, so the listings further down count only the files made from here
  // on.
  orvelo::base::removeFolder(deep / pathFromText("Bitácoras"));

  const fs::path letter = deep / pathFromText("Oficio de la señora Peña.pdf");
  ASSERT_TRUE(orvelo::base::writeFileAtomic(letter, "primero").ok());
  // The second write must replace an existing file, not just create one.
  ASSERT_TRUE(orvelo::base::writeFileAtomic(letter, "segundo ñ").ok());
  auto [text, readErr] = orvelo::base::readFile(letter);
  ASSERT_TRUE(readErr.ok()) << readErr.message();
  EXPECT_EQ(text, "segundo ñ");
  // The name ends in .pdf but the content is plain text, so the kind is judged by content.
  EXPECT_EQ(orvelo::archive::fileKind(letter), "otro");

  // A download's ".part", filled in place, then put under its own name.
  const fs::path part = deep / pathFromText("Anexo único.pdf.part");
  for (const char* body : {"%PDF-1.4 uno", "%PDF-1.4 dos"}) {
    // The second round opens a file that already exists and must start it empty.
    auto [f, err] = orvelo::base::createFresh(part);
    ASSERT_TRUE(err.ok()) << err.message();
    std::fputs(body, f);
    // Closed before the rename below, since Windows normally refuses to move a file that is open.
    std::fclose(f);
  }
  const fs::path annex = deep / pathFromText("Anexo único.pdf");
  ASSERT_TRUE(orvelo::base::replaceFile(part, annex).ok());
  EXPECT_EQ(orvelo::base::readFile(annex).value, "%PDF-1.4 dos");
  EXPECT_EQ(orvelo::archive::fileKind(annex), "pdf");

  // A save killed before its rename leaves a temporary, which the clean-up finds.
  orvelo::base::setBeforeRenameHook([](const fs::path&) { return false; });
  EXPECT_FALSE(orvelo::base::writeFileAtomic(letter, "tercero").ok());
  // The hook would otherwise make the later saves fail as well.
  orvelo::base::setBeforeRenameHook(nullptr);
  // The annex, the letter and the abandoned temporary; the ".part" went away with its rename.
  EXPECT_EQ(namesIn(deep).size(), 3u);
  orvelo::base::removeTempFiles(deep);
  EXPECT_EQ(namesIn(deep),
            (std::vector<std::string>{"Anexo único.pdf", "Oficio de la señora Peña.pdf"}));

  // An archive among the downloads, unpacked into a folder deeper still.
  using orvelo::archive::testing::pdf;
  using orvelo::archive::testing::zipOf;
  const fs::path zip = deep / pathFromText("Oficios de diciembre.zip");
  ASSERT_TRUE(orvelo::base::writeFileAtomic(
                  zip, zipOf({{"Oficio Núñez.pdf", pdf("uno"), true}, {"Acuse.pdf", pdf("dos")}}))
                  .ok());
  EXPECT_EQ(orvelo::archive::fileKind(zip), "zip");
  EXPECT_TRUE(orvelo::archive::checkArchive(zip).ok());
  const fs::path unpacked = deep / pathFromText("Oficios de diciembre");
  auto [files, unpackErr] = orvelo::archive::unpackArchive(zip, unpacked);
  ASSERT_TRUE(unpackErr.ok()) << unpackErr.message();
  // Files come back in the order they have in the archive, not by name.
  EXPECT_EQ(files, (std::vector<fs::path>{unpacked / pathFromText("Oficio Núñez.pdf"),
                                          unpacked / pathFromText("Acuse.pdf")}));
  EXPECT_EQ(orvelo::base::readFile(files[0]).value, pdf("uno"));
  // Here the order is by name, so "Acuse.pdf" comes before "Oficio Núñez.pdf". The letter is
  // included although its content is not a PDF, and the archive itself is left out.
  EXPECT_EQ(orvelo::archive::collectPDFs(deep),
            (std::vector<fs::path>{annex, letter, files[1], files[0]}));

  // The result tells whether a file was really deleted, so the second call gives false.
  EXPECT_TRUE(orvelo::base::removeFile(annex));
  EXPECT_FALSE(orvelo::base::removeFile(annex)) << "already gone";
  EXPECT_FALSE(orvelo::base::removeFile(unpacked)) << "a folder is never removed";
  EXPECT_EQ(orvelo::base::kindOf(unpacked), FolderEntry::Kind::folder);
  orvelo::base::removeFolder(root);
  // A path that no longer exists is reported as other, not as an error.
  EXPECT_EQ(orvelo::base::kindOf(root), FolderEntry::Kind::other);
}

// What cannot be created is told in the user's words, naming the path, never as a number.
TEST(WindowsLongPaths, WhatCannotBeUsedIsToldInWordsNamingThePath) {
  TempDir t;
  // A plain file placed where a folder is needed makes anything below it impossible to create.
  const fs::path blocker = t.path() / pathFromText("Año.pdf");
  ASSERT_TRUE(orvelo::base::writeFileAtomic(blocker, "x").ok());
  const fs::path below = blocker / pathFromText("Oficio.pdf");
  auto [f, createErr] = orvelo::base::createFresh(below);
  ASSERT_FALSE(createErr.ok());
  // On failure there is no handle, so nothing has to be closed.
  EXPECT_EQ(f, nullptr);
  // Never created, so both the source and the target of the replacement below are missing.
  const fs::path folder = t.path() / pathFromText("Carpeta señalada");
  // Each message is paired with the path it must name: for makeRealDirs the file in the way rather
  // than "sub", and for replaceFile the target rather than the source.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {createErr.message(), pathText(below)},
      {orvelo::base::makeRealDirs(t.path(), blocker / "sub").message(), pathText(blocker)},
      {orvelo::base::replaceFile(folder / "no.pdf", folder / "tampoco.pdf").message(),
       pathText(folder / "tampoco.pdf")},
  };
  for (const auto& [message, path] : errors) {
    EXPECT_NE(message.find(path), std::string::npos) << message;
    // Catches a bare system code such as "error 3" in place of a reason.
    EXPECT_EQ(message.find("error "), std::string::npos) << message;
    // More than four characters must follow the path, so a separator alone does not pass as an
    // explanation.
    EXPECT_GT(message.size(), message.find(path) + path.size() + 4) << "a reason follows";
  }
}

}  // namespace
