#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_platform.hpp"

namespace orvelo::base {

Result<std::filesystem::path> writeTempBeside(const std::filesystem::path& path,
                                              std::string_view data, std::filesystem::perms perms) {
  std::string tmpl = path.string() + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return {{}, Error(std::string("no se pudo crear ") + tmpl + ": " + strerror(errno))};
  std::filesystem::path temp(tmpl);
  auto fail = [&](const char* what) {
    Error e(std::string(what) + " " + temp.string() + ": " + strerror(errno));
    close(fd);
    unlink(tmpl.c_str());
    return Result<std::filesystem::path>{{}, e};
  };
  if (fchmod(fd, static_cast<mode_t>(perms)) != 0) return fail("no se pudo proteger");
  for (size_t off = 0; off < data.size();) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("no se pudo escribir");
    }
    off += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return fail("no se pudo guardar");
  if (close(fd) != 0) {
    unlink(tmpl.c_str());
    return {{}, Error("no se pudo cerrar " + temp.string())};
  }
  return {temp, {}};
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return Error("no se pudo reemplazar " + to.string() + ": " + strerror(errno));
  }
  return {};
}

}  // namespace orvelo::base
