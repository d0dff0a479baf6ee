#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"

namespace orvelo::base {

namespace {
Error systemError(const std::string& what, const std::filesystem::path& p) {
  return Error(what + " " + pathText(p) + ": " + errnoNow());
}
}  // namespace

Result<Created> createExclusive(const std::filesystem::path& path, std::filesystem::perms perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(perms));
  if (fd < 0) {
    Created c;
    c.exists = errno == EEXIST;
    c.reason = errnoNow();
    return {c, Error("no se pudo crear " + pathText(path) + ": " + c.reason)};
  }
  // The mode given to open passes through the umask; the caller's wish is what counts.
  if (::fchmod(fd, static_cast<mode_t>(perms)) != 0) {
    Error e = systemError("no se pudo proteger", path);
    ::close(fd);
    ::unlink(path.c_str());
    return {{}, e};
  }
  return {{fd, false, {}}, {}};
}

Error writeHandle(FileHandle h, std::string_view data) {
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(static_cast<int>(h), data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("no se pudo escribir: " + errnoNow());
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

Error syncAndClose(FileHandle h) {
  const int fd = static_cast<int>(h);
  if (::fsync(fd) != 0) {
    Error e("no se pudo guardar: " + errnoNow());
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return Error("no se pudo cerrar: " + errnoNow());
  return {};
}

void closeHandle(FileHandle h) { ::close(static_cast<int>(h)); }

std::FILE* streamOf(FileHandle h) {
  std::FILE* f = ::fdopen(static_cast<int>(h), "wb");
  // A failed fdopen leaves the descriptor open.
  if (!f) ::close(static_cast<int>(h));
  return f;
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return systemError("no se pudo reemplazar", to);
  return {};
}

size_t nameUnits(char32_t, size_t utf8Bytes) { return utf8Bytes; }

std::filesystem::path systemPath(const std::filesystem::path& path) { return path; }

namespace {
FolderEntry::Kind kindFrom(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::regular:
      return FolderEntry::Kind::file;
    case std::filesystem::file_type::directory:
      return FolderEntry::Kind::folder;
    case std::filesystem::file_type::symlink:
      return FolderEntry::Kind::link;
    default:
      return FolderEntry::Kind::other;
  }
}
}  // namespace

std::vector<FolderEntry> listFolder(const std::filesystem::path& dir) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  // An error part-way ends the loop, and the entries read so far are still returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    out.push_back({it->path(), kindFrom(it->symlink_status(st).type())});
  }
  return out;
}

FolderEntry::Kind kindOf(const std::filesystem::path& path) {
  std::error_code ec;
  return kindFrom(std::filesystem::symlink_status(path, ec).type());
}

bool removeFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

void removeEmptyFolder(const std::filesystem::path& path) { ::rmdir(path.c_str()); }

Error makeDir(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // Kept at once, because kindOf and pathText may change errno.
  const int code = errno;
  // mkdir gives EEXIST for a folder, a file or a link alike; kindOf does not follow links, so a
  // link to a folder is refused.
  if (code == EEXIST && kindOf(path) == FolderEntry::Kind::folder) return {};
  return Error("no se pudo crear la carpeta " + pathText(path) + ": " +
               (code == EEXIST ? "hay un archivo con ese nombre"
                               : systemErrorText(std::error_code(code, std::generic_category()))));
}

}  // namespace orvelo::base
