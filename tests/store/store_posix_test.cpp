// The store's POSIX-only cases: files and folders of another user.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::store {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

fs::path configPath(const TempDir& t) { return t.appData() / "Tandril" / "config.json"; }

// A damaged file that cannot be moved (a folder this user may not write) is never saved
// over. Run as another user, since root moves anything.
TEST(Store, DamagedFileThatCannotBeMovedIsNeverSavedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "hace falta root para probar como otro usuario (nobody)";
  TempDir t;
  const std::string cut = "{\"folder\": \"x\", \"accounts\": [{\"id\": \"a\"";
  spit(configPath(t), cut);
  for (fs::path p = configPath(t).parent_path(); p != t.path().parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                           fs::perms::group_read | fs::perms::others_read);
  fs::permissions(configPath(t), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto st = LoadStoreFrom(configPath(t));
    const bool refused =
        st->KeepFile && !st->Save().ok() && st->Cfg.Folder == "x" &&
        st->LoadProblem ==
            "No se pudo leer el archivo de ajustes «config.json» ni apartarlo: mientras siga "
            "ahí no se guardará ningún cambio. Muévelo a otra carpeta (o bórralo) y vuelve a "
            "abrir el programa.";
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(slurp(configPath(t)), cut);
}

}  // namespace
}  // namespace orvelo::store
