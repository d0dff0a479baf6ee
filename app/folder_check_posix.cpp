/*
 * Tells a link apart with lstat, which looks at the link itself, then judges its target with stat,
 * which follows it; proves that a folder takes files by really writing one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/folder_check.hpp"
#include "base/secret.hpp"

namespace orvelo::app {

namespace fs = std::filesystem;

bool foreignLink(const fs::path& folder) {
  struct stat ls {};
  if (lstat(folder.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return false;
  struct stat target {};
  // A dangling link is refused too: whoever creates its target decides where we write.
  if (stat(folder.c_str(), &target) != 0) return true;
  return target.st_uid != geteuid();
}

std::error_code probeWrite(const fs::path& folder) {
  const fs::path probe = folder / (".orvelo-prueba-" + base::randomHex(6));
  // O_EXCL makes the open fail on a name that already exists, so the probe cannot overwrite a
  // file.
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  if (write(fd, "x", 1) != 1 || fsync(fd) != 0) ec = {errno, std::generic_category()};
  // The first error is kept; a failed close counts too, since some file systems report a lost
  // write there.
  if (close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  unlink(probe.c_str());
  return ec;
}

}  // namespace orvelo::app
