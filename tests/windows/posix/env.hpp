// POSIX names the shared test helpers use, on the Windows C runtime: setenv and unsetenv
// on the CRT's wide environment (the one _wgetenv, and so the program, reads) so that
// UTF-8 values keep their accents, and open by a path's own UTF-16 name.
#pragma once
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
// Winsock before windows.h, for the helpers that use sockets too.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>

namespace orvelo_posix_env {
inline std::wstring wide(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}
}  // namespace orvelo_posix_env

inline int setenv(const char* name, const char* value, int) {
  return _wputenv_s(orvelo_posix_env::wide(name).c_str(), orvelo_posix_env::wide(value).c_str());
}
inline int unsetenv(const char* name) {
  return _wputenv_s(orvelo_posix_env::wide(name).c_str(), L"");
}

inline int open(const wchar_t* path, int flags) { return _wopen(path, flags); }
