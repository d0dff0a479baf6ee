// The folder checks that need POSIX mechanics: symbolic links, a folder of another owner,
// and one without write permission.
#include <unistd.h>

#include "tests/app/api_fixture.hpp"

namespace orvelo::app {
namespace {

using namespace api_fixture;

TEST_F(Api, LinkedOrClosedFoldersAreProvedBeforeTheyAreSaved) {
  const fs::path base = tmp_.path() / "f";
  fs::create_directories(base / "mine");
  fs::create_directory_symlink(base / "mine", base / "link-mine");
  // A folder that belongs to someone else: root's when we are not root, nobody's when we are.
  fs::path foreign = "/";
  if (geteuid() == 0) {
    foreign = base / "ajena";
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  fs::create_directory_symlink(foreign, base / "link-foreign");
  fs::create_directory_symlink(base / "no-existe", base / "link-dangling");

  for (const auto& [folder, refusal] : std::vector<std::pair<fs::path, std::string>>{
           {base / "link-mine", ""},
           {base / "link-foreign",
            "No se puede usar esa carpeta: es un enlace a una carpeta que no es tuya."},
           {base / "link-dangling",
            "No se puede usar esa carpeta: es un enlace a una carpeta que no es tuya."},
       }) {
    expectFolderAnswer(folder, refusal);
  }
  // Without write permission (root writes anywhere, so only as another user).
  if (geteuid() != 0) {
    fs::create_directory(base / "cerrada");
    fs::permissions(base / "cerrada", fs::perms::owner_read | fs::perms::owner_exec);
    expectPlainError(
        post("/api/folder", nlohmann::json{{"Folder", (base / "cerrada").string()}}.dump()), 400,
        "No se puede usar esa carpeta: no se puede escribir en ella (permiso denegado).");
    fs::permissions(base / "cerrada", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace orvelo::app
