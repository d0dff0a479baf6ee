/*
 * Supplies the desk's system calls on POSIX with glibc: the account name, an append that lasts,
 * the return of memory and owner-only rights. The functions share no state, and each append opens
 * and closes its own descriptor. The line is written exactly as given, so its newline must come
 * from the caller.
 */
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/path_text.hpp"
#include "base/system_text.hpp"
#include "desk/internal.hpp"

namespace orvelo::desk {

std::string osUserName() {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it knows no limit; 16384 bytes then serve.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name) {
    return found->pw_name;
  }
  return "desconocido";
}

base::Error appendDurable(const std::filesystem::path& file, std::string_view line) {
  // The mode 0600 counts only when the file is created; a symbolic link as last component fails.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return base::Error(base::pathText(file.filename()) + ": " +
                       base::systemErrorText(std::error_code(errno, std::generic_category())));
  size_t done = 0;
  while (done < line.size()) {
    // A write may be partial: 60 of 100 bytes taken resumes at offset 60.
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      return base::Error(base::pathText(file.filename()) + ": " +
                         base::systemErrorText(std::error_code(e, std::generic_category())));
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // Kept before close, which may change errno.
  const int e = errno;
  ::close(fd);
  if (!synced)
    return base::Error(base::pathText(file.filename()) + ": " +
                       base::systemErrorText(std::error_code(e, std::generic_category())));
  return {};
}

void releaseMemory(Db& db) {
  sqlite3_db_release_memory(db.handle());
  malloc_trim(0);
}

void ownerOnly(const std::filesystem::path& file) { ::chmod(file.c_str(), 0600); }

}  // namespace orvelo::desk
