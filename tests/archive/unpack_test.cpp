/*
 * Checks how downloads that turn out to be ZIP or RAR archives are recognised, renamed, unpacked,
 * verified and reported. Tests write files into a TempDir, run one step on them, and often judge
 * it twice: by the paths returned and by what lies on disk. Archives are built in memory, so that
 * a single field can be made wrong, or are fixtures read from the data folder. Unpacking has two
 * routes with different naming: the own reader flattens folders and numbers repeated names, while
 * the tar fallback keeps folders and lists only PDFs. Messages are compared as Spanish text, so
 * rewording one breaks its test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/unpack_tar.hpp"
#include "base/path_text.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::archive {
namespace {

namespace fs = std::filesystem;
using orvelo::testing::dataPath;
using orvelo::testing::slurp;
using orvelo::testing::spit;
using orvelo::testing::TempDir;
using testing::pdf;
using testing::RarFile;
using testing::rarOf;
using testing::tarOf;
using testing::ZipFile;
using testing::zipOf;

// Keeps the order of the input, so comparing the result also checks the order in which files were
// returned. The relative path is worked out from the text alone: the disk is not read and links
// are not resolved.
std::vector<std::string> namesIn(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(root).generic_string());
  return out;
}

// Every file below `root`, relative to it, in lexical order.
std::vector<std::string> treeOf(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator throws when the root does not exist, so even an expected empty list needs the
  // folder to be there. It does not enter folders that are links, and is_directory follows a link,
  // so a link to a folder leaves no trace in the result.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) out.push_back(e.path().lexically_relative(root).generic_string());
  }
  // Directory iteration has no fixed order. The sort compares bytes: capitals come before small
  // letters, and Oficios.zip comes before Oficios/ because a dot sorts below a slash.
  std::sort(out.begin(), out.end());
  return out;
}

fs::path rarFixture(const std::string& name) { return dataPath("archive/rar/" + name); }
fs::path zipFixture(const std::string& name) { return dataPath("archive/zip/" + name); }

TEST(FileKind, BySignature) {
  TempDir t;
  // Signatures that hold a zero byte are built with an explicit length, since a plain literal
  // would end at that byte. A signature must be complete: the RAR form with 01 needs its eighth
  // byte, so the same text cut to 7 bytes is otro. A ZIP made of nothing but its 22-byte end
  // record (4 + 18) is otro as well.
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"%PDF-1.7 rest", "pdf"},
      {std::string("Rar!\x1a\x07\x00", 7), "rar"},
      {std::string("Rar!\x1a\x07\x01\x00 more", 13), "rar"},
      {"PK\x03\x04", "zip"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), "otro"},
      {"abc", "otro"},
      {"%PDF", "otro"},
      {std::string("Rar!\x1a\x07", 6), "otro"},
      {std::string("Rar!\x1a\x07\x01", 7), "otro"},
      {"", "otro"},
      {"<html>", "otro"},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path p = t.path() / ("f" + std::to_string(i++));
    spit(p, c.bytes);
    EXPECT_EQ(fileKind(p), c.want) << c.bytes;
  }
  // A missing path and a folder get the same answer as unknown content, so callers need no
  // separate check before asking.
  EXPECT_EQ(fileKind(t.path() / "missing"), "otro");
  EXPECT_EQ(fileKind(t.path()), "otro");
}

// The first three fields are copied into the rows that finalizeArchive returns. The fourth, the
// document name, opens the message, and in the rows the name of the extracted file takes its
// place.
const std::array<std::string, 4> kRow = {"2024-01-02", "Aviso de prueba", "123", "Oficios"};

TEST(FinalizeArchive, ZipSavedAsPdf) {
  TempDir t;
  const fs::path saved = t.path() / "Oficios.pdf";
  // The three names cover the naming rules. carpeta/OF 1.PDF loses its folder and gets a
  // lower-case extension, OF 2 gains .pdf, and of 1.pdf equals the first name when case is
  // ignored, so it becomes of 1 (2).pdf.
  spit(saved, zipOf({{.name = "carpeta/OF 1.PDF", .data = pdf("1")},
                     {.name = "OF 2", .data = pdf("2")},
                     {.name = "of 1.pdf", .data = pdf("3")}}));
  Finalized f = finalizeArchive(saved, kRow);

  const fs::path folder = t.path() / "Oficios";
  EXPECT_EQ(f.path, t.path() / "Oficios.zip");
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_EQ(f.message, "📦 Oficios era un archivo ZIP: se extrajeron 3 oficio(s)");
  // Column order: the three fields copied from kRow, the file name without extension, the full
  // path, the state and an empty last column. The state names the archive as it is called after
  // the move, Oficios.zip, not the name it was saved under.
  const std::vector<download_log::DownloadRow> want = {
      {"2024-01-02", "Aviso de prueba", "123", "OF 1", (folder / "OF 1.pdf").string(),
       "Extraído de Oficios.zip", ""},
      {"2024-01-02", "Aviso de prueba", "123", "OF 2", (folder / "OF 2.pdf").string(),
       "Extraído de Oficios.zip", ""},
      {"2024-01-02", "Aviso de prueba", "123", "of 1 (2)", (folder / "of 1 (2).pdf").string(),
       "Extraído de Oficios.zip", ""},
  };
  EXPECT_EQ(f.rows, want);
  // The entry whose name collided keeps its own bytes; had it been written as of 1.pdf, it would
  // replace OF 1.pdf on a file system that ignores case.
  EXPECT_EQ(slurp(folder / "of 1 (2).pdf"), pdf("3"));
  EXPECT_EQ(treeOf(t.path()),
            (std::vector<std::string>{"Oficios.zip", "Oficios/OF 1.pdf", "Oficios/OF 2.pdf",
                                      "Oficios/of 1 (2).pdf"}));

  // The next run finds the archive under its new name: nothing moves, the same files are
  // written again and the same rows come back.
  Finalized again = finalizeArchive(f.path, kRow);
  EXPECT_EQ(again.path, f.path);
  EXPECT_EQ(again.rows, want);
  EXPECT_EQ(again.message, f.message);
  // Still 3 files, not 6: numbering looks at the names given out during this run, not at files
  // already on disk. Otherwise a second run would add copies numbered (2) beside the first ones.
  EXPECT_EQ(treeOf(folder).size(), 3u);
}

TEST(FinalizeArchive, EveryFileTakenOutCounts) {
  TempDir t;
  const fs::path saved = t.path() / "Oficio 7.pdf";
  spit(saved,
       zipOf({{.name = "Anexo.DOCX", .data = "docx"}, {.name = "Oficio.pdf", .data = pdf("o")}}));
  // The empty date has to pass through to the rows unchanged. The Word file counts like the PDF,
  // which makes the total 2.
  Finalized f = finalizeArchive(saved, {"", "Aviso", "9", "Oficio 7"});
  ASSERT_EQ(f.rows.size(), 2u);
  EXPECT_EQ(f.rows[0][download_log::kDocumento], "Anexo");
  // The document column drops the extension while the path keeps it in lower case: Anexo.DOCX
  // gives Anexo in one and Anexo.docx in the other.
  EXPECT_EQ(f.rows[0][download_log::kArchivo], (t.path() / "Oficio 7" / "Anexo.docx").string());
  EXPECT_EQ(f.rows[1][download_log::kDocumento], "Oficio");
  EXPECT_EQ(f.rows[1][download_log::kFechaAviso], "");
  EXPECT_EQ(f.message, "📦 Oficio 7 era un archivo ZIP: se extrajeron 2 oficio(s)");
}

TEST(FinalizeArchive, NotAnArchiveIsLeftAlone) {
  TempDir t;
  // All three contents go to the same path, so a rename in one round would already fail that
  // round's path check, and a folder created in any of them would show up in the last check of the
  // test.
  for (const std::string& bytes : {pdf("real"), std::string("abc"), std::string("<html>")}) {
    const fs::path p = t.path() / "x.pdf";
    spit(p, bytes);
    Finalized f = finalizeArchive(p, kRow);
    EXPECT_EQ(f.path, p);
    EXPECT_TRUE(f.rows.empty());
    EXPECT_EQ(f.message, "");
  }
  Finalized missing = finalizeArchive(t.path() / "nada.pdf", kRow);
  EXPECT_EQ(missing.path, t.path() / "nada.pdf");
  EXPECT_EQ(missing.message, "");
  EXPECT_FALSE(fs::exists(t.path() / "x"));
}

TEST(FinalizeArchive, ArchiveThatCannotBeMovedIsUnpackedWhereItIs) {
  TempDir t;
  const fs::path saved = t.path() / "x.pdf";
  spit(saved, rarOf({{.name = "Oficio.pdf", .data = pdf("1")}}));
  // A non-empty folder under the new name can be neither removed nor replaced.
  fs::create_directories(t.path() / "x.rar" / "ocupado");
  Finalized f = finalizeArchive(saved, kRow);
  // As the move failed, the path stays x.pdf and the state column names x.pdf instead of x.rar.
  // The folder is x either way, being the file name without its extension, and the message takes
  // RAR from the content and Oficios from kRow.
  EXPECT_EQ(f.path, saved);
  ASSERT_EQ(f.rows.size(), 1u);
  EXPECT_EQ(f.rows[0][download_log::kEstado], "Extraído de x.pdf");
  EXPECT_EQ(f.rows[0][download_log::kArchivo], (t.path() / "x" / "Oficio.pdf").string());
  EXPECT_EQ(f.message, "📦 Oficios era un archivo RAR: se extrajeron 1 oficio(s)");
}

// Only the last extension gives way, so that the archive of a document «d3.zip» never
// takes the name «d3.zip» that the archive of a document «d3» has.
TEST(FinalizeArchive, OnlyTheLastExtensionIsReplaced) {
  TempDir t;
  const std::string zip = zipOf({{.name = "a.pdf", .data = pdf("a")}});
  // The new name is the saved one with its last extension exchanged, and the folder is the new
  // name without .zip. So d3.zip.pdf becomes d3.zip.zip with folder d3.zip, and d4.pdf.zip already
  // fits and stays. An upper-case .PDF is not taken off: d5.PDF becomes d5.PDF.zip.
  struct Case {
    std::string saved, want, folder;
  } cases[] = {
      {"d1.pdf", "d1.zip", "d1"},
      {"d2.rar", "d2.zip", "d2"},
      {"d3.zip.pdf", "d3.zip.zip", "d3.zip"},
      {"d4.pdf.zip", "d4.pdf.zip", "d4.pdf"},
      {"d5.PDF", "d5.PDF.zip", "d5.PDF"},
      {"d6", "d6.zip", "d6"},
  };
  for (const auto& c : cases) {
    spit(t.path() / c.saved, zip);
    // For d5.PDF and d6 the folder has the very name of the saved file, so the archive must be
    // moved away before the folder is created. Unpacking first would find a file where the folder
    // has to go.
    Finalized f = finalizeArchive(t.path() / c.saved, kRow);
    EXPECT_EQ(f.path, t.path() / c.want) << c.saved;
    EXPECT_TRUE(fs::exists(t.path() / c.folder / "a.pdf")) << c.saved;
  }
}

TEST(FinalizeArchive, ReaderErrorsEndTheMessage) {
  TempDir t;
  // A reader error is added in parentheses after the count and does not cancel it. In the damaged
  // case a.pdf was read before b.pdf failed its checksum, so there is 1 row along with the error.
  // The cut ZIP has just enough bytes to be recognised as one, but nothing that lists its entries.
  struct Case {
    const char* what;
    std::string bytes;
    size_t rows;
    std::string message;
  } cases[] = {
      {"password-protected RAR", rarOf({{.name = "a.pdf", .data = pdf("a"), .flags = 0x8004}}), 0,
       "📦 Oficios era un archivo RAR: se extrajeron 0 oficio(s) (RAR con contraseña)"},
      {"split RAR", rarOf({{.name = "a.pdf", .data = pdf("a"), .flags = 0x8002}}), 0,
       "📦 Oficios era un archivo RAR: se extrajeron 0 oficio(s) (RAR dividido en varias partes)"},
      {"damaged second file",
       rarOf({{.name = "a.pdf", .data = pdf("a")},
              {.name = "b.pdf", .data = pdf("b"), .fileCRC = 1}}),
       1,
       "📦 Oficios era un archivo RAR: se extrajeron 1 oficio(s) (el archivo b.pdf dentro del RAR "
       "está dañado)"},
      {"ZIP without central directory", std::string("PK\x03\x04 cut", 8), 0,
       "📦 Oficios era un archivo ZIP: se extrajeron 0 oficio(s) (ZIP ilegible: no tiene "
       "directorio central)"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The files are called doc0.pdf, doc1.pdf and so on, yet the messages say Oficios: the name in
    // the message comes from the row, not from the path.
    const fs::path p = t.path() / ("doc" + std::to_string(i++) + ".pdf");
    spit(p, c.bytes);
    Finalized f = finalizeArchive(p, kRow);
    EXPECT_EQ(f.rows.size(), c.rows) << c.what;
    EXPECT_EQ(f.message, c.message) << c.what;
  }
}

TEST(FinalizeArchive, FallsBackToPDFsAlreadyInTheFolder) {
  TempDir t;
  const fs::path saved = t.path() / "x.pdf";
  // The password error leaves no extracted file, so the rows are filled from the PDFs found in the
  // unpack folder. The folder x therefore has to be filled before finalizeArchive runs.
  spit(saved, rarOf({{.name = "a.pdf", .data = pdf("a"), .flags = 0x8004}}));
  spit(t.path() / "x" / "antes.pdf", pdf("antes"));
  spit(t.path() / "x" / "nota.txt", "no");
  Finalized f = finalizeArchive(saved, kRow);
  // The text file is passed over, which leaves 1 row. That row carries the same state text as a
  // freshly extracted file, and the archive's error still ends the message.
  ASSERT_EQ(f.rows.size(), 1u);
  EXPECT_EQ(f.rows[0][download_log::kDocumento], "antes");
  EXPECT_EQ(f.rows[0][download_log::kEstado], "Extraído de x.rar");
  EXPECT_EQ(f.message,
            "📦 Oficios era un archivo RAR: se extrajeron 1 oficio(s) (RAR con contraseña)");
}

TEST(UnpackArchive, NamesAreFlattenedCleanedAndDeduplicated) {
  TempDir t;
  const fs::path archive = t.path() / "in.zip";
  // Repeated names are found by comparing names without extension and without regard to case.
  // After a.pdf, sub/a.docx becomes a (2).docx. A.txt then finds A taken, tries A (2), finds that
  // taken too and ends as A (2) (2).txt.
  spit(archive, zipOf({{.name = "Anexo.DOCX", .data = "docx"},
                       {.name = "Oficio.pdf", .data = pdf("o")},
                       {.name = "a.pdf", .data = "1"},
                       {.name = "sub/a.docx", .data = "2"},
                       {.name = "A.txt", .data = "3"},
                       {.name = "sin extensión", .data = "4"},
                       {.name = "Aviso: 12/2024 *urgente*.PDF", .data = "5"},
                       {.name = "...", .data = "6"},
                       {.name = "Oficio.pdf:Zone", .data = "7"},
                       {.name = "carpeta/", .data = ""}}));
  auto [paths, err] = unpackArchive(archive, t.path() / "out");
  EXPECT_TRUE(err.ok()) << err.message();
  // The date in the Aviso entry contains a slash, so everything up to it is dropped as if it were
  // a folder: 2024 urgente.pdf remains. Three dots leave nothing usable and give sin nombre. A
  // colon turns into a space, and as .pdf is then no longer the ending, another one is added. The
  // entry carpeta/ yields no path.
  EXPECT_EQ(namesIn(paths, t.path() / "out"),
            (std::vector<std::string>{"Anexo.docx", "Oficio.pdf", "a.pdf", "a (2).docx",
                                      "A (2) (2).txt", "sin extensión.pdf", "2024 urgente.pdf",
                                      "sin nombre.pdf", "Oficio.pdf Zone.pdf"}));
  EXPECT_EQ(slurp(t.path() / "out" / "A (2) (2).txt"), "3");
  EXPECT_EQ(slurp(t.path() / "out" / "Oficio.pdf"), pdf("o"));
}

// Windows drops a dot or a space at the end of a name, so "Oficio." and "Oficio" would be one
// file there: every name comes out without them, and each entry keeps a file of its own.
TEST(UnpackArchive, NamesEndingInADotOrASpace) {
  TempDir t;
  const fs::path archive = t.path() / "in.zip";
  // The extension is judged before the end is trimmed: Acta.pdf. does not end in .pdf, so it loses
  // its dot and gains an extension, Acta.pdf.pdf. Acta.pdf with a space after it comes to the same
  // name and gets (2). Trimming repeats, so Nota followed by a dot and a space is reduced to Nota.
  spit(archive, zipOf({{.name = "Oficio final.", .data = pdf("1")},
                       {.name = "Oficio final", .data = pdf("2")},
                       {.name = "Anexo .pdf", .data = pdf("3")},
                       {.name = "Acta.pdf.", .data = pdf("4")},
                       {.name = "Acta.pdf ", .data = pdf("5")},
                       {.name = "carpeta ./Nota. .pdf", .data = pdf("6")}}));
  auto [paths, err] = unpackArchive(archive, t.path() / "out");
  EXPECT_TRUE(err.ok()) << err.message();
  const std::vector<std::string> names = namesIn(paths, t.path() / "out");
  EXPECT_EQ(names,
            (std::vector<std::string>{"Oficio final.pdf", "Oficio final (2).pdf", "Anexo.pdf",
                                      "Acta.pdf.pdf", "Acta.pdf (2).pdf", "Nota.pdf"}));
}

TEST(UnpackArchive, HostileNamesStayInsideTheFolder) {
  TempDir t;
  // The folder lies two levels below a, so an entry ../../evil.pdf written as it stands would land
  // in a itself, where the tree check at the end sees it.
  const fs::path out = t.path() / "a" / "b" / "out";
  // Both kinds of slash separate folders, whatever the platform. C:/x/evil.pdf is reduced to
  // evil.pdf, while C:evil.pdf has no slash and becomes C evil.pdf. Zero bytes turn into spaces.
  // In the RAR, carpeta followed by a backslash is an entry with data, so it is kept as a nameless
  // file, not skipped as a folder.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"ZIP made by another tool",
       slurp(zipFixture("evil-paths.zip")),
       {"evil.pdf", "evil (2).pdf"}},
      {"RAR with backslashes, drive letters and roots",
       rarOf({{.name = "..\\..\\evil.pdf", .data = "1"},
              {.name = "C:/x/evil.pdf", .data = "2"},
              {.name = "/etc/evil.pdf", .data = "3"},
              {.name = "C:evil.pdf", .data = "4"},
              {.name = std::string("ev\0il.p\0df", 10), .data = "5"},
              {.name = "..", .data = "6"},
              {.name = "carpeta\\", .data = "7"}}),
       {"evil.pdf", "evil (2).pdf", "evil (2) (2).pdf", "C evil.pdf", "ev il.p df.pdf",
        "sin nombre.pdf", "sin nombre (2).pdf"}},
  };
  for (const auto& c : cases) {
    // Files left from the case before would appear in the tree and fail the exact comparison.
    fs::remove_all(t.path() / "a");
    // The extension .bin says nothing about the kind, so the reader has to be chosen by content.
    const fs::path archive = t.path() / "in.bin";
    spit(archive, c.bytes);
    auto [paths, err] = unpackArchive(archive, out);
    EXPECT_TRUE(err.ok()) << c.what << ": " << err.message();
    EXPECT_EQ(namesIn(paths, out), c.names) << c.what;
    std::vector<std::string> inside;
    // Expected names are relative to the unpack folder but the tree is read from a, hence the
    // prefix. Looking from higher up is what reveals a file written beside or above the folder.
    for (const auto& n : c.names) inside.push_back("b/out/" + n);
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(treeOf(t.path() / "a"), inside) << c.what;
  }
}

TEST(UnpackArchive, ErrorsAndPartialResults) {
  TempDir t;
  const fs::path out = t.path() / "out";
  {
    auto [paths, err] = unpackArchive(t.path() / "missing.zip", out);
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(err.ok());
  }
  {
    spit(t.path() / "doc.pdf", pdf("x"));
    auto [paths, err] = unpackArchive(t.path() / "doc.pdf", out);
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(err.message(), "formato no reconocido");
  }
  {
    auto [paths, err] = unpackArchive(zipFixture("crc-bad.zip"), out);
    // The entry that passed its checksum is written and returned together with the error. The
    // error gives the name stored in the archive, docs/dos.pdf, whereas on disk the file would
    // have been dos.pdf.
    EXPECT_EQ(namesIn(paths, out), (std::vector<std::string>{"uno.pdf"}));
    EXPECT_NE(err.message().find("docs/dos.pdf"), std::string::npos) << err.message();
    EXPECT_FALSE(fs::exists(out / "dos.pdf"));
  }
  {
    // An entry that cannot be written stops the rest.
    const fs::path blocked = t.path() / "blocked";
    // A non-empty folder called b.pdf cannot be replaced by a file, so the second write fails. The
    // first file stays and is returned, and c.pdf is not tried.
    fs::create_directories(blocked / "b.pdf" / "full");
    spit(t.path() / "three.zip", zipOf({{.name = "a.pdf", .data = "1"},
                                        {.name = "b.pdf", .data = "2"},
                                        {.name = "c.pdf", .data = "3"}}));
    auto [paths, err] = unpackArchive(t.path() / "three.zip", blocked);
    EXPECT_EQ(namesIn(paths, blocked), (std::vector<std::string>{"a.pdf"}));
    EXPECT_FALSE(err.ok());
    EXPECT_FALSE(fs::exists(blocked / "c.pdf"));
  }
  {
    auto [paths, err] =
        unpackArchive(rarFixture("test_read_format_rar4_encrypted.rar"), out / "enc");
    // The entry read before the password error is kept. It is a text file and still listed,
    // because the own reader returns what it wrote of any type; the fallback lists PDFs alone.
    EXPECT_EQ(namesIn(paths, out / "enc"), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(err.message(), "RAR con contraseña");
    EXPECT_EQ(slurp(out / "enc" / "a.txt"), "This is from a.txt");
  }
}

TEST(UnpackArchive, StoredRARFromAnotherTool) {
  TempDir t;
  auto [paths, err] = unpackArchive(rarFixture("test_read_format_rar_windows.rar"), t.path());
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(namesIn(paths, t.path()),
            (std::vector<std::string>{"test.txt", "test (2).txt", "testshortcut.lnk"}));
  // The size shows that the shortcut was written as an ordinary file with its content, under its
  // own extension and without .pdf added.
  EXPECT_EQ(fs::file_size(t.path() / "testshortcut.lnk"), 441u);
}

TEST(UnpackArchive, RARsTheOwnReaderCannotTakeApartGoToTheFallback) {
  TempDir t;
  {
    const fs::path out = t.path() / "rar5";
    auto [paths, err] = unpackArchive(rarFixture("test_read_format_rar5_stored.rar"), out);
    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_TRUE(paths.empty());  // only PDFs are listed
    // The text file does not appear in the returned paths, so its checksum on disk is the proof
    // that the fallback extracted it whole.
    EXPECT_EQ(testing::crc(slurp(out / "helloworld.txt")), 0x95a043b4u);
  }
  {
    const fs::path out = t.path() / "rar5c";
    auto [paths, err] = unpackArchive(rarFixture("test_read_format_rar5_compressed.rar"), out);
    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(testing::crc(slurp(out / "test.bin")), 0x7cca70cdu);
  }
  {
    // Folders are kept; the symbolic link is not created.
    const fs::path out = t.path() / "rar4c";
    auto [paths, err] = unpackArchive(rarFixture("test_read_format_rar_compress_normal.rar"), out);
    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(treeOf(out),
              (std::vector<std::string>{"LibarchiveAddingTest.html",
                                        "testdir/LibarchiveAddingTest.html", "testdir/test.txt"}));
    EXPECT_EQ(testing::crc(slurp(out / "testdir" / "LibarchiveAddingTest.html")), 0x5e05a663u);
    // treeOf leaves folders out, so an empty one needs a check of its own.
    EXPECT_TRUE(fs::is_directory(out / "testemptydir"));
    // Names in UTF-16 and in plain bytes come out as UTF-8, whatever the process locale.
    const fs::path names = t.path() / "unicode";
    auto uni = unpackArchive(rarFixture("test_read_format_rar_unicode.rar"), names);
    EXPECT_TRUE(uni.err.ok()) << uni.err.message();
    EXPECT_EQ(treeOf(names),
              (std::vector<std::string>{"abcdefghijklmnopqrsテスト.txt",
                                        "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt",
                                        "表だよ/漢字長いファイル名long-filename-in-漢字.txt"}));
    // A later run extracts over the files of the earlier one.
    auto again = unpackArchive(rarFixture("test_read_format_rar_compress_normal.rar"), out);
    EXPECT_TRUE(again.err.ok()) << again.err.message();
    EXPECT_EQ(testing::crc(slurp(out / "LibarchiveAddingTest.html")), 0x5e05a663u);
  }
  {
    // Two stored PDFs the own reader could take, then a compressed entry with bad data:
    // the fallback handles the whole archive, and the broken file does not stay behind.
    const fs::path out = t.path() / "mixed";
    const fs::path archive = t.path() / "mixed.rar";
    // The last entry claims a compression method and 100 unpacked bytes, but its data is 64 times
    // the letter x, which does not decompress to that. The backslash in sub\dos.pdf becomes a real
    // folder on this route, where the own reader would have dropped it.
    spit(
        archive,
        rarOf(
            {{.name = "uno.pdf", .data = pdf("1")},
             {.name = "sub\\dos.pdf", .data = pdf("2")},
             {.name = "tres.pdf", .data = std::string(64, 'x'), .method = 0x33, .unpacked = 100}}));
    auto [paths, err] = unpackArchive(archive, out);
    // The fallback returns paths in lexical order, not archive order: uno.pdf is the first entry
    // and comes last here.
    EXPECT_EQ(namesIn(paths, out), (std::vector<std::string>{"sub/dos.pdf", "uno.pdf"}));
    EXPECT_TRUE(err.message().starts_with("no se pudo descomprimir: tres.pdf: ")) << err.message();
    EXPECT_FALSE(fs::exists(out / "tres.pdf"));
    // mixed.rar already has the right extension, so it is not moved, and it unpacks into mixed,
    // the folder used just above. The 2 rows thus come from a run over files that were already
    // there.
    Finalized f = finalizeArchive(archive, kRow);
    EXPECT_EQ(f.rows.size(), 2u);
    EXPECT_TRUE(f.message.starts_with(
        "📦 Oficios era un archivo RAR: se extrajeron 2 oficio(s) (no se pudo descomprimir: "))
        << f.message;
  }
}

TEST(UnpackWithTar, NothingIsWrittenOutsideTheFolder) {
  TempDir t;
  const fs::path out = t.path() / "dest" / "out";
  const fs::path outside = t.path() / "outside";
  fs::create_directories(outside);
  const fs::path archive = t.path() / "hostile.tar";
  // Expected entry by entry: the path with .. is refused and named in the error, a leading slash
  // and a drive letter are stripped, and the link is not created. The entry below link then gets a
  // real folder of that name. The refusal does not end the run, since ok.pdf, the last entry, is
  // still written.
  spit(archive, tarOf({{.name = "../../escape.pdf", .data = "1"},
                       {.name = "/abs/evil.pdf", .data = "2"},
                       {.name = "C:/x/evil.pdf", .data = "3"},
                       {.name = "link", .symlink = outside.string()},
                       {.name = "link/through.pdf", .data = "4"},
                       {.name = "ok.pdf", .data = "5"}}));
  auto [paths, err] = unpackWithTar(archive, out);
  EXPECT_NE(err.message().find("../../escape.pdf: "), std::string::npos) << err.message();
  // This folder is the target of the link in the archive; had the link been created and followed,
  // through.pdf would be in here.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(treeOf(t.path() / "dest"),
            (std::vector<std::string>{"out/abs/evil.pdf", "out/link/through.pdf", "out/ok.pdf",
                                      "out/x/evil.pdf"}));
  EXPECT_EQ(namesIn(paths, out),
            (std::vector<std::string>{"abs/evil.pdf", "link/through.pdf", "ok.pdf", "x/evil.pdf"}));
  // A link to a folder would not be listed by treeOf, so it is ruled out separately.
  EXPECT_FALSE(fs::is_symlink(out / "link"));
}

TEST(UnpackWithTar, DamagedFilesAreRemoved) {
  TempDir t;
  // The kept column is the tree on disk, with folders: docs/uno.pdf stays where unpackArchive
  // would write uno.pdf. A file that fails part way must not remain, since a later listing of the
  // folder could not tell it from a whole one.
  struct Case {
    const char* what;
    fs::path archive;
    std::vector<std::string> kept;
    std::string errPart;
  } cases[] = {
      {"ZIP entry failing its CRC",
       zipFixture("crc-bad.zip"),
       {"docs/uno.pdf"},
       "docs/dos.pdf: ZIP bad CRC: 0xa22f7f5d should be 0x65e99a80"},
      {"stored ZIP entry failing its CRC",
       zipFixture("crc-bad-stored.zip"),
       {"docs/uno.pdf"},
       "docs/dos.pdf: ZIP bad CRC"},
      {"encrypted RAR entries",
       rarFixture("test_read_format_rar4_encrypted.rar"),
       {"a.txt"},
       "b.txt: "},
      {"first volume of a set",
       rarFixture("test_rar_multivolume_single_file.vol1.rar"),
       {},
       "LibarchiveAddingTest.html: "},
      {"data past the end", rarFixture("test_read_format_rar_invalid1.rar"), {}, "test: "},
      {"not an archive", dataPath("archive/zip/README.md"), {}, "no se pudo descomprimir: "},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path out = t.path() / std::to_string(i++);
    auto [paths, err] = unpackWithTar(c.archive, out);
    EXPECT_TRUE(err.message().starts_with("no se pudo descomprimir: ")) << c.what;
    EXPECT_NE(err.message().find(c.errPart), std::string::npos) << c.what << ": " << err.message();
    // treeOf throws on a missing folder, so the cases that keep nothing also require the output
    // folder itself to exist.
    EXPECT_EQ(treeOf(out), c.kept) << c.what;
  }
}

TEST(UnpackWithTar, DestinationBehindASymbolicLink) {
  TempDir t;
  fs::create_directories(t.path() / "real");
  fs::create_directory_symlink(t.path() / "real", t.path() / "alias");
  // A link higher up in the path is accepted, unlike an unpack folder that is itself a link, which
  // unpackArchive refuses. The returned paths keep the alias as given, although the files end up
  // below real.
  auto [paths, err] = unpackWithTar(zipFixture("normal.zip"), t.path() / "alias" / "out");
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(namesIn(paths, t.path() / "alias" / "out"),
            (std::vector<std::string>{"docs/dos.pdf", "docs/uno.pdf"}));
  EXPECT_TRUE(fs::exists(t.path() / "real" / "out" / "docs" / "uno.pdf"));
}

// Flips one byte of a fixture, at `at` bytes from its start.
std::string damaged(const std::string& fixture, size_t at) {
  std::string data = slurp(rarFixture(fixture));
  // Flipping one bit guarantees a different byte whatever its value was, and leaves the length
  // alone. The offset is not checked, so it must lie within the fixture.
  data[at] = static_cast<char>(data[at] ^ 0x20);
  return data;
}

TEST(CheckArchive, EveryEntryIsReadBackAndChecked) {
  TempDir t;
  // The offset decides which error is expected. In the stored RAR 5, byte 0x48 belongs to the data
  // and byte 0x3A to a header: the first gives an error about one file, the second one about the
  // archive. A file that is no archive passes, as the PDF case shows.
  struct Case {
    const char* what;
    std::string bytes;
    std::string errPart;  // empty: whole
  } cases[] = {
      {"RAR 5, stored", slurp(rarFixture("test_read_format_rar5_stored.rar")), ""},
      {"RAR 5, stored, a data byte changed", damaged("test_read_format_rar5_stored.rar", 0x48),
       "dentro del RAR está dañado"},
      {"RAR 5, compressed", slurp(rarFixture("test_read_format_rar5_compressed.rar")), ""},
      {"RAR 5, compressed, a data byte changed",
       damaged("test_read_format_rar5_compressed.rar", 300), "dentro del RAR está dañado"},
      {"RAR 5, a header byte changed", damaged("test_read_format_rar5_stored.rar", 0x3A),
       "RAR incompleto o dañado"},
      {"RAR 4, compressed", slurp(rarFixture("test_read_format_rar_compress_normal.rar")), ""},
      {"RAR 4, compressed, a data byte changed",
       damaged("test_read_format_rar_compress_normal.rar", 7000), "dentro del RAR está dañado"},
      {"RAR 4, stored, failing its CRC", rarOf({{.name = "a.pdf", .data = pdf("a"), .fileCRC = 1}}),
       "el archivo a.pdf dentro del RAR está dañado"},
      {"RAR 4, encrypted", slurp(rarFixture("test_read_format_rar4_encrypted.rar")),
       "RAR con contraseña"},
      {"ZIP", slurp(zipFixture("normal.zip")), ""},
      {"ZIP failing its CRC", slurp(zipFixture("crc-bad.zip")), "suma de verificación"},
      {"ZIP bomb", testing::zipBomb(5), "posible bomba de descompresión"},
      {"PDF", pdf("carta"), ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path p = t.path() / std::to_string(i++);
    spit(p, c.bytes);
    base::Error err = checkArchive(p);
    if (c.errPart.empty()) {
      EXPECT_TRUE(err.ok()) << c.what << ": " << err.message();
    } else {
      EXPECT_NE(err.message().find(c.errPart), std::string::npos)
          << c.what << ": " << err.message();
    }
  }
  // Success therefore does not prove that the file exists or is an archive; it means that no
  // damaged archive was found there.
  EXPECT_TRUE(checkArchive(t.path() / "nada").ok())
      << "no archive; the completeness test says it is missing";
}

TEST(UnpackArchive, BombIsStoppedWithItsOwnError) {
  TempDir t;
  const fs::path archive = t.path() / "bomba.zip";
  spit(archive, testing::zipBomb(70));
  auto [paths, err] = unpackArchive(archive, t.path() / "bomba");
  EXPECT_TRUE(errorIs(err, errArchiveTooLarge)) << err.message();
  // Entries of 8 MiB are accepted up to 32 MiB in total, so four fit and the fifth is stopped. The
  // error is recognised by its identity, not by its text, which lets callers tell a bomb from
  // ordinary damage.
  EXPECT_EQ(paths.size(), 4u) << "what fits the limits is kept";
  EXPECT_EQ(treeOf(t.path() / "bomba").size(), 4u) << "nothing left of the entry it stopped at";
}

TEST(UnpackArchive, PlantedLinksAreNeverWrittenThrough) {
  TempDir t;
  const fs::path victim = t.path() / "victim";
  fs::create_directories(victim);
  spit(victim / "a.pdf", "mío");
  const fs::path archive = t.path() / "in.zip";
  spit(archive, zipOf({{.name = "a.pdf", .data = pdf("a")}}));
  const fs::path rar5 = t.path() / "in.rar";
  spit(rar5, slurp(rarFixture("test_read_format_rar5_stored.rar")));

  // The unpack folder itself is a link to elsewhere: nothing is written.
  fs::create_directory_symlink(victim, t.path() / "enlace");
  // The two archives take different routes, the ZIP through the own reader and the RAR 5 through
  // the fallback, and both must refuse a linked folder.
  for (const fs::path& a : {archive, rar5}) {
    auto [paths, err] = unpackArchive(a, t.path() / "enlace");
    EXPECT_NE(err.message().find("es un enlace"), std::string::npos) << a << err.message();
    EXPECT_TRUE(paths.empty());
  }
  // A file in the folder is a link to another file: the link is replaced.
  fs::create_directories(t.path() / "carpeta");
  // The link has the same name as the archive entry. Opening it for writing would follow it and
  // overwrite the file in victim, so the link has to be removed or replaced first.
  fs::create_symlink(victim / "a.pdf", t.path() / "carpeta" / "a.pdf");
  auto [paths, err] = unpackArchive(archive, t.path() / "carpeta");
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_FALSE(fs::is_symlink(t.path() / "carpeta" / "a.pdf"));
  EXPECT_EQ(slurp(t.path() / "carpeta" / "a.pdf"), pdf("a"));
  EXPECT_EQ(slurp(victim / "a.pdf"), "mío");
  // Looks for extra files as well as changed ones: a RAR 5 unpacked through enlace would have left
  // helloworld.txt here.
  EXPECT_EQ(treeOf(victim), std::vector<std::string>{"a.pdf"});
}

TEST(CollectPDFs, LexicalWalkOfTheTree) {
  TempDir t;
  const fs::path root = t.path() / "r";
  // The ending is compared without regard to case and on the whole name, so .pdf alone counts,
  // although std::filesystem sees no extension in it. nopdf lacks the dot and is left out.
  for (const char* f :
       {"b.PDF", "a.pdf", "m/c.pdf", "m/d.txt", "z.pdf", "y.txt", "m/n/e.Pdf", ".pdf", "nopdf"}) {
    spit(root / f, "x");
  }
  // A folder whose name ends in .pdf must not be taken for a document.
  fs::create_directories(root / "carpeta.pdf");
  EXPECT_EQ(namesIn(collectPDFs(root), root),
            (std::vector<std::string>{".pdf", "a.pdf", "b.PDF", "m/c.pdf", "m/n/e.Pdf", "z.pdf"}));
  // A missing root gives an empty list instead of an exception, and a root that is itself a PDF
  // file gives just that file.
  EXPECT_TRUE(collectPDFs(t.path() / "missing").empty());
  EXPECT_EQ(collectPDFs(root / "a.pdf"), std::vector<fs::path>{root / "a.pdf"});
}

}  // namespace
}  // namespace orvelo::archive
