// Files and folders the program writes must never be written through a link that someone
// who can write into the destination planted there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::base {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// Sorted because directory_iterator gives entries in no fixed order; callers compare with a sorted
// list. Folders and links are listed too, by name only.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The link sits at the target's own name. Both ends are checked: the victim must keep its text,
// and the target must have become a file of its own.
TEST(NewFile, ReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  testing::TempDir t;
  const fs::path victim = t.path() / "victim.txt";
  spit(victim, "mío");
  const fs::path target = t.path() / "dest" / "Oficio.pdf";
  fs::create_directories(target.parent_path());
  fs::create_symlink(victim, target);

  ASSERT_TRUE(writeFileAtomic(target, "nuevo").ok());
  EXPECT_EQ(slurp(victim), "mío");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(slurp(target), "nuevo");
}

TEST(CreateFresh, WritesInPlaceWithoutFollowingALink) {
  testing::TempDir t;
  const fs::path victim = t.path() / "victim.txt";
  spit(victim, "mío");
  const fs::path part = t.path() / "Oficio.pdf.part";
  fs::create_symlink(victim, part);
  // The first round meets the planted link, the second the regular file the first one left.
  // Appending instead of starting afresh would read "primerasegunda".
  for (const std::string& text : {std::string("primera"), std::string("segunda")}) {
    auto [f, err] = createFresh(part);
    ASSERT_TRUE(err.ok()) << err.message();
    std::fputs(text.c_str(), f);
    // Closed before the read below, since stdio may still hold the text in its buffer.
    std::fclose(f);
    EXPECT_EQ(slurp(part), text);
  }
  EXPECT_EQ(slurp(victim), "mío");
  EXPECT_FALSE(fs::is_symlink(part));
}

TEST(NewFile, StreamedPiecesAppearOnlyOnCommit) {
  testing::TempDir t;
  const fs::path target = t.path() / "d" / "a.pdf";
  fs::create_directories(target.parent_path());
  {
    auto [file, err] = NewFile::beside(target, kReadableByAll);
    ASSERT_TRUE(err.ok()) << err.message();
    ASSERT_TRUE(file->write("uno ").ok());
    ASSERT_TRUE(file->write("dos").ok());
    // Until commit the pieces live only in the temporary, so a reader never finds half a document
    // under the final name.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(isTempName(file->tempPath().filename().string()));
    ASSERT_TRUE(file->commit().ok());
  }
  EXPECT_EQ(slurp(target), "uno dos");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kReadableByAll);
  {
    // This time the scope ends without a commit, which must discard the temporary and leave the
    // earlier content in place.
    auto [file, err] = NewFile::beside(target);
    ASSERT_TRUE(err.ok());
    ASSERT_TRUE(file->write("a medias").ok());
  }  // dropped: neither the file nor its temporary change
  EXPECT_EQ(slurp(target), "uno dos");
  // One entry means that only the target is left in the folder, with no temporary from either
  // round.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
}

TEST(MakeRealDirs, CreatesFoldersButRefusesLinksBelowTheRoot) {
  testing::TempDir t;
  const fs::path root = t.path() / "dest";
  const fs::path elsewhere = t.path() / "elsewhere";
  fs::create_directories(elsewhere);

  // The root does not exist yet, so this call has to create it along with both folders below it.
  ASSERT_TRUE(makeRealDirs(root, root / "Cuenta" / "Aviso").ok());
  EXPECT_TRUE(fs::is_directory(root / "Cuenta" / "Aviso"));
  EXPECT_TRUE(makeRealDirs(root, root / "Cuenta" / "Aviso").ok()) << "already there";

  fs::create_directory_symlink(elsewhere, root / "Otra");
  spit(root / "archivo", "x");
  // In order: a link as the last part, a link in the middle of the path, a regular file where a
  // folder is needed, and a path that is not below the root.
  struct Case {
    fs::path dir;
    std::string errPart;
  } cases[] = {
      {root / "Otra", "es un enlace"},
      {root / "Otra" / "Aviso", "es un enlace"},
      {root / "archivo" / "Aviso", "hay un archivo con ese nombre"},
      {t.path() / "fuera", "fuera del destino"},
  };
  for (const auto& c : cases) {
    Error err = makeRealDirs(root, c.dir);
    EXPECT_NE(err.message().find(c.errPart), std::string::npos) << c.dir << ": " << err.message();
  }
  // Had "Otra/Aviso" been created through the link, the new folder would show up here.
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The check alone creates nothing.
  EXPECT_NE(refuseLinks(root, root / "Otra" / "x").message().find("es un enlace"),
            std::string::npos);
  // Parts that do not exist yet are no error, because there is no link among them to refuse.
  EXPECT_TRUE(refuseLinks(root, root / "Nueva" / "x").ok());
  EXPECT_FALSE(fs::exists(root / "Nueva"));
}

TEST(TempFiles, OnlyOurOwnLeftoversAreRemoved) {
  testing::TempDir t;
  const fs::path dir = t.path() / "datos";
  fs::create_directories(dir);
  // A save killed between writing and renaming leaves its temporary.
  setBeforeRenameHook([](const fs::path&) { return false; });
  // The failed save supplies a real temporary, so the clean-up is also tested on a name the
  // program itself chose and not just on names written by hand.
  EXPECT_FALSE(writeFileAtomic(dir / "config.json", "{}").ok());
  setBeforeRenameHook(nullptr);
  // Near misses that must stay: three or seven characters after the marker where a temporary has
  // six, nothing before the marker, no marker at all, and a number pair whose second half is a
  // letter.
  const std::string kept[] = {"config.json.tmp-abc", "config.json.tmp-abcdefg", ".tmp-abcdef",
                              "notas.txt", "config.json.tmp-12-x"};
  for (const auto& name : kept) spit(dir / name, "x");
  spit(dir / "config.json.tmp-4242-7", "x");  // named as earlier versions did on Windows
  fs::create_directories(dir / "sub");
  spit(dir / "sub" / "config.json.tmp-Qw12Er", "x");
  fs::create_directories(dir / "carpeta.tmp-Qw12Er");  // a folder with such a name stays

  removeTempFiles(dir);
  // Whatever is absent from this list must be gone: the temporary of the failed save and
  // "config.json.tmp-4242-7".
  std::vector<std::string> want(std::begin(kept), std::end(kept));
  want.push_back("sub");
  want.push_back("carpeta.tmp-Qw12Er");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir), want);
  EXPECT_TRUE(fs::exists(dir / "sub" / "config.json.tmp-Qw12Er")) << "only the folder itself";
}

// A link planted under a temporary's name goes, and what it points to stays.
TEST(TempFiles, PlantedLinkIsRemovedNotItsTarget) {
  testing::TempDir t;
  const fs::path dir = t.path() / "datos";
  fs::create_directories(dir / "carpeta");
  const fs::path victim = t.path() / "victim";
  spit(victim, "mío");
  // Both links carry a name of the temporary form, six letters or digits after the marker, so the
  // name alone would select them.
  fs::create_symlink(victim, dir / "key.tmp-Zz09Aa");
  // A link to a folder is removed like any other link, whereas a real folder with such a name
  // stays. Telling them apart requires looking at the entry itself and not at what it points to.
  fs::create_directory_symlink(dir / "carpeta", dir / "otra.tmp-Zz09Aa");
  spit(dir / "carpeta" / "dentro.txt", "x");

  removeTempFiles(dir);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"carpeta"});
  EXPECT_EQ(slurp(victim), "mío");
  EXPECT_EQ(slurp(dir / "carpeta" / "dentro.txt"), "x");
}

// A second call on an existing folder succeeds, so callers need not check first. When a regular
// file stands in the path, the error must say so in words the user can act on.
TEST(MakeDirs, CreatesMissingParentsAndNamesWhatIsInTheWay) {
  testing::TempDir t;
  const fs::path dir = t.path() / "Año" / "Bitácoras" / "2025";
  ASSERT_TRUE(makeDirs(dir).ok());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(makeDirs(dir).ok()) << "already there";
  spit(t.path() / "archivo", "x");
  const Error err = makeDirs(t.path() / "archivo" / "sub");
  EXPECT_NE(err.message().find("hay un archivo con ese nombre"), std::string::npos)
      << err.message();
}

// A folder removed with what is in it: a link inside goes, never what it points to.
TEST(RemoveFolder, LinksInsideAreRemovedNotFollowed) {
  testing::TempDir t;
  const fs::path keep = t.path() / "ajena";
  // No folder is made beforehand here, so this relies on spit creating missing parents.
  spit(keep / "oficio.pdf", "mío");
  const fs::path dir = t.path() / "temporal";
  spit(dir / "sub" / "a.pdf", "x");
  // One link to a folder, nested a level down, and one to a file at the top. Following the first
  // during removal would empty the folder outside.
  fs::create_directory_symlink(keep, dir / "sub" / "enlace");
  fs::create_symlink(keep / "oficio.pdf", dir / "enlace.pdf");
  removeFolder(dir);
  // symlink_status does not follow links, so a dangling link left under this name would also fail
  // the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_EQ(slurp(keep / "oficio.pdf"), "mío");
}

}  // namespace
}  // namespace orvelo::base
