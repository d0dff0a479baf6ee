/*
 * Gives the fake worker its Windows side: wide arguments and environment values become UTF-8
 * before the shared commands see them, and output goes to the standard output handle.
 */
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "base/path_text.hpp"
#include "base/windows_text.hpp"
#include "tests/ocr/fake_worker/fake_worker.hpp"

namespace orvelo::testing::fake_worker {

namespace {

std::string utf8(const wchar_t* w) { return base::pathText(std::filesystem::path(w)); }

}  // namespace

void writeOut(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // Capped at 64 KiB, so the size fits a DWORD whatever the length; a fill of 2097152 bytes
    // takes at least 32 writes.
    DWORD want = static_cast<DWORD>(bytes.size() > 0x10000 ? 0x10000 : bytes.size());
    if (!WriteFile(out, bytes.data(), want, &wrote, nullptr) || wrote == 0) return;
    bytes.remove_prefix(wrote);
  }
}

std::optional<std::string> envVar(const char* name) {
  const wchar_t* v = _wgetenv(base::widen(name).c_str());
  if (v == nullptr) return std::nullopt;
  return utf8(v);
}

void die() {
  TerminateProcess(GetCurrentProcess(), 1);
  std::_Exit(1);
}

}  // namespace orvelo::testing::fake_worker

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(orvelo::testing::fake_worker::utf8(argv[i]));
  return orvelo::testing::fake_worker::run(args);
}
