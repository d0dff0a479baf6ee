// Writes back the arguments it was started with, as the C runtime split them from the
// Windows command line: into the file named by the first, one UTF-8 line per argument.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::string out;
  for (int i = 2; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), n, nullptr, nullptr);
    out += "[" + utf8 + "]\n";
  }
  // Written beside and renamed, so the reader never sees half of it.
  std::wstring part = std::wstring(argv[1]) + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return MoveFileExW(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
