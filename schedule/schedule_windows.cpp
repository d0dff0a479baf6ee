// Windows: a task of the user's Task Scheduler, created, changed and deleted through
// schtasks.exe from a task definition in XML.
#include <windows.h>

#include <fstream>
#include <system_error>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "base/windows_text.hpp"
#include "schedule/schedule.hpp"

namespace orvelo::schedule {

namespace {

using base::Error;
namespace fs = std::filesystem;

std::string schtasks() {
  wchar_t dir[MAX_PATH];
  // The call returns the length copied, or the size needed when the buffer is too small; a value
  // of MAX_PATH or more is therefore not a length inside `dir` and must not be used as one.
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  fs::path p = fs::path(std::wstring(dir, n < MAX_PATH ? n : 0)) / L"schtasks.exe";
  return base::pathText(p);
}

// schtasks reads a task definition in UTF-16 with its byte-order mark.
Error writeUtf16(const fs::path& file, const std::string& text) {
  std::wstring wide = base::widen(text);
  // Binary mode matters: text mode would put a 0x0D before each 0x0A byte and shift the two-byte
  // units after it.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write("\xFF\xFE", 2);
  // Low byte first, to match the FF FE mark: «ó» (U+00F3) goes out as F3 00.
  for (wchar_t c : wide) {
    const char pair[2] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)};
    out.write(pair, 2);
  }
  // Closing flushes the buffer, so the test below also catches a write that fails only at the end,
  // such as on a full disk.
  out.close();
  if (!out)
    return Error("no se pudo registrar la descarga programada: no se pudo escribir " +
                 base::pathText(file));
  return {};
}

}  // namespace

Host processHost(const fs::path& dataDir) {
  Host h;
  h.exe = base::executablePath();
  h.dataDir = dataDir;
  return h;
}

Error registerPlan(const plan::Programa& p, const Host& host) {
  const std::string tool = schtasks();
  if (!p.On) {
    auto query = runCommand(tool, {"/Query", "/TN", kTaskName});
    if (query.err || query.value.exitCode != 0) return {};  // nothing registered
    auto del = runCommand(tool, schtasksDeleteArgs());
    return del.err || del.value.exitCode != 0 ? registrationFailed("schtasks /Delete", del)
                                              : Error();
  }
  std::error_code ec;
  fs::create_directories(host.dataDir, ec);
  const fs::path xml = host.dataDir / L"programa.xml";
  if (Error err = writeUtf16(xml, taskXml(p, host.exe))) return err;
  auto created = runCommand(tool, schtasksCreateArgs(xml));
  // The definition is removed whether or not schtasks accepted it.
  fs::remove(xml, ec);
  return created.err || created.value.exitCode != 0
             ? registrationFailed("schtasks /Create", created)
             : Error();
}

}  // namespace orvelo::schedule
