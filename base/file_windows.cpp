#include <windows.h>

#include <algorithm>
#include <string>

#include "base/file_platform.hpp"
#include "base/path_text.hpp"

namespace orvelo::base {

namespace {
std::string lastError() { return "error " + std::to_string(GetLastError()); }
}  // namespace

Result<std::filesystem::path> writeTempBeside(const std::filesystem::path& path,
                                              std::string_view data, std::filesystem::perms) {
  // Windows has no owner-only mode bits; the per-user folders the program writes to are
  // already private to the user.
  std::filesystem::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path;
    temp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  }
  if (h == INVALID_HANDLE_VALUE)
    return {{}, Error("no se pudo crear " + pathText(temp) + ": " + lastError())};
  size_t off = 0;
  while (off < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + off, chunk, &written, nullptr)) break;
    off += written;
  }
  bool ok = off == data.size() && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(temp.c_str());
    return {{}, Error("no se pudo escribir " + pathText(temp) + ": " + lastError())};
  }
  return {temp, {}};
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error("no se pudo reemplazar " + pathText(to) + ": " + lastError());
  }
  return {};
}

}  // namespace orvelo::base
