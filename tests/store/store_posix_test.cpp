// The store's POSIX-only cases: files and folders of another user.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "store/store.hpp"
#include "store/trust.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::store {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Runs as root to make files and folders that belong to another user, number 65534, and sees what
// the store does with them. The first test forks: the child gives up root, opens a damaged
// config.json and answers through its exit status, and the parent then checks the file. The second
// plants one arrangement per case where the data folder goes, calls TrustDataFolders and compares
// its message with the one the refusal functions build. It ends with the permissions left on this
// user's own files and with the sealing folder.
fs::path configPath(const TempDir& t) { return t.appData() / "Tandril" / "config.json"; }

// A damaged file that cannot be moved (a folder this user may not write) is never saved
// over. Run as another user, since root moves anything.
TEST(Store, DamagedFileThatCannotBeMovedIsNeverSavedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "hace falta root para probar como otro usuario (nobody)";
  TempDir t;
  // The JSON breaks off inside the account, after a complete folder member, which is why the child
  // can still expect Folder to be "x".
  const std::string cut = "{\"folder\": \"x\", \"accounts\": [{\"id\": \"a\"";
  spit(configPath(t), cut);
  // Opens each folder from the one holding the file up to the temporary folder itself, so that the
  // other user can get to the file. None is writable by others, and renaming a file needs write
  // permission on its folder, so moving it aside has to fail.
  for (fs::path p = configPath(t).parent_path(); p != t.path().parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                           fs::perms::group_read | fs::perms::others_read);
  fs::permissions(configPath(t), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  // Giving up root cannot be undone, so it happens in a child; the parent stays root for the
  // checks and for the cases that follow.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. Status
    // 2 means the switch failed, 1 that the store did not behave as expected.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto st = LoadStoreFrom(configPath(t));
    const bool refused =
        st->keepsDamagedFile() && !st->update([](auto&) {}).ok() && st->config().Folder == "x" &&
        st->loadProblem() ==
            "No se pudo leer el archivo de ajustes «config.json» ni apartarlo: mientras siga "
            "ahí no se guardará ningún cambio. Muévelo a otra carpeta (o bórralo) y vuelve a "
            "abrir el programa.";
    // _exit runs no destructors, so the child does not remove the temporary folder that the parent
    // still has to look at.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS means something just for a normal exit, so a child killed by a signal fails here
  // too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(slurp(configPath(t)), cut);
}

// The data folder under a folder every user may write (a shared APPDATA or XDG folder):
// only a folder and files of this user's own, no links, are trusted, and what this user
// owns is closed to others.
TEST(TrustDataFolders, OnlyThisUsersOwnFolderAndKeyAreTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "hace falta root para probar como otro usuario (nobody)";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    // An ASSERT that fails inside a plant leaves that lambda alone; the loop still goes on to call
    // TrustDataFolders for the case.
    std::function<void(const fs::path& data, const fs::path& elsewhere)> plant;
    std::function<std::string(const fs::path& data)> refusal;  // empty: trusted
  } cases[] = {
      {"nothing there yet", [](const fs::path&, const fs::path&) {}, nullptr},
      {"another user's folder with his key",
       [](const fs::path& data, const fs::path&) {
         spit(data / "local.key", std::string(64, 'a'));
         ASSERT_EQ(chown((data / "local.key").c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
       },
       [](const fs::path& data) { return ownerRefusal(data, true); }},
      {"a link to another user's folder",
       [](const fs::path& data, const fs::path& elsewhere) {
         spit(elsewhere / "local.key", std::string(64, 'a'));
         ASSERT_EQ(chown(elsewhere.c_str(), kNobody, kNobody), 0);
         fs::remove(data);
         fs::create_directory_symlink(elsewhere, data);
         // lchown changes the owner of the link itself, where chown would follow it to the folder.
         // The link and its target then both belong to the other user, and the expected message is
         // still the one about links.
         ASSERT_EQ(lchown(data.c_str(), kNobody, kNobody), 0);
       },
       [](const fs::path& data) { return linkRefusal(data); }},
      {"a link to a folder of this user's",
       [](const fs::path& data, const fs::path& elsewhere) {
         // The empty folder has to go before a link can take its name. Here the target is this
         // user's own, so the link alone is the reason for the refusal.
         fs::remove(data);
         fs::create_directory_symlink(elsewhere, data);
       },
       [](const fs::path& data) { return linkRefusal(data); }},
      {"another user's key in this user's folder",
       [](const fs::path& data, const fs::path&) {
         spit(data / "local.key", std::string(64, 'a'));
         ASSERT_EQ(chown((data / "local.key").c_str(), kNobody, kNobody), 0);
       },
       [](const fs::path& data) { return ownerRefusal(data / "local.key", false); }},
      {"the key a link",
       [](const fs::path& data, const fs::path& elsewhere) {
         spit(elsewhere / "k", std::string(64, 'a'));
         fs::create_symlink(elsewhere / "k", data / "local.key");
       },
       [](const fs::path& data) { return linkRefusal(data / "local.key"); }},
      {"another user's settings",
       [](const fs::path& data, const fs::path&) {
         spit(data / "config.json", "{}");
         ASSERT_EQ(chown((data / "config.json").c_str(), kNobody, kNobody), 0);
       },
       [](const fs::path& data) { return ownerRefusal(data / "config.json", false); }},
      {"a file in the folder's place",
       [](const fs::path& data, const fs::path&) {
         fs::remove(data);
         spit(data, "x");
       },
       [](const fs::path& data) { return notFolderRefusal(data); }},
  };
  for (const auto& c : cases) {
    TempDir t;
    testing::EnvGuard keys("XDG_DATA_HOME", (t.path() / "share").string());
    // Every user may write where the data folder is made.
    fs::permissions(t.appData(), fs::perms::all);
    const fs::path data = appDir(), elsewhere = t.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The folder is made before any plant runs, so "nothing there yet" stands for an empty folder
    // of this user's.
    fs::create_directory(data);
    c.plant(data, elsewhere);
    base::Error err = TrustDataFolders();
    // A case without a refusal function expects an empty message, which is what success gives.
    EXPECT_EQ(err.message(), c.refusal ? c.refusal(data) : "") << c.name;
  }

  // This user's own folder and files left open to others: closed.
  TempDir t;
  testing::EnvGuard keys("XDG_DATA_HOME", (t.path() / "share").string());
  fs::create_directories(appDir());
  fs::permissions(appDir(), fs::perms::all);
  spit(appDir() / "local.key", std::string(64, 'a'));
  fs::permissions(appDir() / "local.key",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  spit(appDir() / "config.json", "{}");
  fs::permissions(appDir() / "config.json", fs::perms::all);
  ASSERT_TRUE(TrustDataFolders().ok());
  // The mask leaves out the set-id and sticky bits. The folder goes from 0777 to 0700, the key
  // from 0604 to 0600 and the settings from 0777 to 0600.
  EXPECT_EQ(fs::status(appDir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(appDir() / "local.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(appDir() / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The sealing key's folder is held to the same rule.
  const fs::path sealing = t.path() / "share" / "Tandril";
  fs::create_directories(sealing);
  ASSERT_EQ(chown(sealing.c_str(), kNobody, kNobody), 0);
  // The data folder has just passed, so this refusal can come from the sealing folder alone. It is
  // found under the XDG_DATA_HOME set above, so that guard must still be in force.
  EXPECT_EQ(TrustDataFolders().message(), ownerRefusal(sealing, true));
}

}  // namespace
}  // namespace orvelo::store
