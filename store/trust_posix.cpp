#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path_text.hpp"
#include "store/trust.hpp"

namespace orvelo::store {

namespace fs = std::filesystem;

base::Error checkFolder(const fs::path& dir, std::initializer_list<std::string_view> files) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error("No se pudo crear la carpeta de datos «" + base::pathText(dir) +
                       "»: " + std::strerror(errno) + ".");
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    return base::Error("No se pudo revisar la carpeta de datos «" + base::pathText(dir) +
                       "»: " + std::strerror(errno) + ".");
  }
  if (S_ISLNK(st.st_mode)) return base::Error(linkRefusal(dir));
  if (!S_ISDIR(st.st_mode)) return base::Error(notFolderRefusal(dir));
  if (st.st_uid != geteuid()) return base::Error(ownerRefusal(dir, true));
  // Ours but open to others: closed now; what they could have put in it is checked below.
  if ((st.st_mode & 077) != 0) chmod(dir.c_str(), 0700);
  for (std::string_view name : files) {
    const fs::path file = dir / std::string(name);
    if (lstat(file.c_str(), &st) != 0) continue;  // missing: made by this user when needed
    if (S_ISLNK(st.st_mode)) return base::Error(linkRefusal(file));
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
      return base::Error(ownerRefusal(file, false));
    // Ours but open to others: closed like the folder.
    if ((st.st_mode & 077) != 0) chmod(file.c_str(), 0600);
  }
  return {};
}

}  // namespace orvelo::store
