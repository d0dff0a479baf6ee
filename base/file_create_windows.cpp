// The Windows twins of the exclusive creation and the writes behind base/file.hpp.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"

namespace orvelo::base {

namespace {
std::string lastError() {
  return systemErrorText(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
}  // namespace

Result<Created> createExclusive(const std::filesystem::path& path, std::filesystem::perms) {
  // CREATE_NEW fails on any existing name, a symbolic link or junction included, and
  // FILE_FLAG_OPEN_REPARSE_POINT keeps a reparse point from being followed. Windows has no
  // owner-only mode bits; the user's own folders already carry the right access list.
  HANDLE h = CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Created c;
    const DWORD code = GetLastError();
    c.exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    c.reason = systemErrorText(std::error_code(static_cast<int>(code), std::system_category()));
    return {c, Error("no se pudo crear " + pathText(path) + ": " + c.reason)};
  }
  return {{reinterpret_cast<FileHandle>(h), false, {}}, {}};
}

Error writeHandle(FileHandle fh, std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(fh);
  size_t off = 0;
  while (off < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + off, chunk, &written, nullptr)) {
      return Error("no se pudo escribir: " + lastError());
    }
    off += written;
  }
  return {};
}

Error syncAndClose(FileHandle fh) {
  HANDLE h = reinterpret_cast<HANDLE>(fh);
  bool ok = FlushFileBuffers(h);
  Error e = ok ? Error() : Error("no se pudo guardar: " + lastError());
  CloseHandle(h);
  return e;
}

void closeHandle(FileHandle fh) { CloseHandle(reinterpret_cast<HANDLE>(fh)); }

std::FILE* streamOf(FileHandle fh) {
  const int fd = _open_osfhandle(fh, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    closeHandle(fh);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

size_t nameUnits(char32_t rune, size_t) { return rune >= 0x10000 ? 2 : 1; }

}  // namespace orvelo::base
