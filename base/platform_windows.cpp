#include <windows.h>

#include <ctime>
#include <cwchar>
#include <string>
#include <system_error>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/system_text.hpp"
#include "base/windows_text.hpp"

namespace orvelo::base {

namespace {
std::filesystem::path envPath(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  // An unset and an empty variable both give an empty path, which callers test for.
  return v && *v ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path systemTool(const wchar_t* name) {
  std::filesystem::path root = envPath(L"SystemRoot");
  if (root.empty()) root = L"C:\\Windows";
  return root / L"System32" / name;
}
}  // namespace

LocalTime localTime(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_s(&tm, &secs);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void openURL(const std::string& url) {
  ignoreError(startDetached(systemTool(L"rundll32.exe"), {"url.dll,FileProtocolHandler", url}, {}));
}

Error openFolder(const std::filesystem::path& folder) {
  std::filesystem::path root = envPath(L"SystemRoot");
  if (root.empty()) root = L"C:\\Windows";
  return startDetached(root / L"explorer.exe", {pathText(folder)}, {});
}

std::filesystem::path userConfigDir() { return envPath(L"APPDATA"); }

std::filesystem::path homeDir() { return envPath(L"USERPROFILE"); }

Result<std::filesystem::path> findExecutable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
      return {{}, Error(systemErrorText(ec))};
    }
    // On success n excludes the terminator and stays below the size. An n equal to the size means
    // a cut path, so the buffer doubles, from 260 to 520 and on, and the call is repeated.
    if (n < buf.size()) {
      buf.resize(n);
      return {std::filesystem::path(buf), {}};
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace orvelo::base
