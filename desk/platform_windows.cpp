/*
 * Supplies the same system calls on Windows, through the wide-character API. The append opens its
 * own handle, writes, flushes and closes it, so nothing is shared between calls. Failures carry
 * the system's own error text behind the file's name.
 */
#include <lmcons.h>
#include <windows.h>

#include "base/path_text.hpp"
#include "base/system_text.hpp"
#include "desk/internal.hpp"

namespace orvelo::desk {

std::string osUserName() {
  wchar_t name[UNLEN + 1];
  DWORD n = UNLEN + 1;
  if (!GetUserNameW(name, &n) || n <= 1) return "desconocido";
  // On return n counts the terminating null: «ana» gives 4, and 3 characters are kept.
  return base::pathText(std::filesystem::path(std::wstring(name, n - 1)));
}

base::Error appendDurable(const std::filesystem::path& file, std::string_view line) {
  // Others may read the file while this handle is open, but not open it for writing.
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return base::Error(base::pathText(file.filename()) + ": " +
                       base::systemErrorText(std::error_code(static_cast<int>(GetLastError()),
                                                             std::system_category())));
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size() && FlushFileBuffers(h);
  // Read before CloseHandle, which may replace the thread's last error.
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok)
    return base::Error(
        base::pathText(file.filename()) + ": " +
        base::systemErrorText(std::error_code(static_cast<int>(err), std::system_category())));
  return {};
}

void releaseMemory(Db& db) { sqlite3_db_release_memory(db.handle()); }

// The data folder is the user's own profile; its rights already keep others out.
void ownerOnly(const std::filesystem::path&) {}

}  // namespace orvelo::desk
