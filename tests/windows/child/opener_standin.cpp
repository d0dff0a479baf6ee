// Plays the system's opener: records the arguments it was started with, as the C runtime
// split them from the Windows command line, one UTF-8 line per argument, in a file of its
// own folder named after its process, so that every start leaves its own record.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring self(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (n == 0 || n >= self.size()) return 2;
  self.resize(n);
  const std::wstring dir = self.substr(0, self.find_last_of(L'\\') + 1);
  std::string out;
  for (int i = 1; i < argc; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(len > 0 ? len - 1 : 0, '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), len, nullptr, nullptr);
    out += "[" + utf8 + "]\n";
  }
  // Written beside and renamed, so the reader never sees half of it.
  const std::wstring name = dir + L"abierto-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring part = name + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return MoveFileExW(part.c_str(), (name + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
