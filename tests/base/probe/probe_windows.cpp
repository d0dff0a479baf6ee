// The child of the process tests: tells what it was started with, in the console's OEM code
// page as Windows console programs do.
//   probe echo ARG...  its folder, its arguments, the size of its input; exits with 3
//   probe event N      signals the event of handle value N, if it reached it
//   probe nice         its priority class: "below" or "normal"
//   probe window       "hidden" when it was told to show no window and has no console window
// and the modes of probe.hpp.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "tests/base/probe/probe.hpp"

void say(const std::string& text) {
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done,
            nullptr);
}

void lingerForever() {
  for (;;) Sleep(INFINITE);
}

namespace {
void say(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string oem(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), oem.data(), n,
                      nullptr, nullptr);
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), oem.data(), static_cast<DWORD>(oem.size()), &done,
            nullptr);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(orvelo::base::pathText(argv[i]));
  if (int shared = sharedMode(args); shared >= 0) return shared;
  std::wstring mode = argv[1];
  if (mode == L"echo") {
    wchar_t cwd[MAX_PATH];
    say(L"cwd=" + std::wstring(GetCurrentDirectoryW(MAX_PATH, cwd) ? cwd : L"?") + L"\n");
    for (int i = 2; i < argc; ++i) say(L"[" + std::wstring(argv[i]) + L"]\n");
    size_t total = 0;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0)
      total += n;
    say(L"in=" + std::to_wstring(total) + L"\n");
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "err\n", 4, &done, nullptr);
    return 3;
  }
  if (mode == L"event" && argc == 3) {
    // The value may name another object here; only an inherited handle sets the parent's.
    SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10))));
    return 0;
  }
  if (mode == L"window") {
    STARTUPINFOW si{};
    GetStartupInfoW(&si);
    const bool hidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE;
    say(hidden && !GetConsoleWindow() ? L"hidden\n" : L"shown\n");
    return 0;
  }
  if (mode == L"nice") {
    say(GetPriorityClass(GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS ? L"below\n"
                                                                             : L"normal\n");
    return 0;
  }
  return 2;
}
