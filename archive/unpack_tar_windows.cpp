// Fallback extraction with the system's own tar.exe, started without a console window.
// It refuses ".." and absolute names and does not write through symbolic links by itself;
// what it does not do is remove a file whose data failed its check, so the files its error
// lines name are removed here.
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive.hpp"
#include "archive/tar_output.hpp"
#include "archive/unpack_tar.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/windows_text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

// tar writes names in the ANSI code page; keep its output when it is UTF-8 already.
std::string outputText(const std::string& bytes) {
  if (bytes.empty() || base::validUTF8(bytes)) return bytes;
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return base::pathText(fs::path(wide));
}

struct Run {
  bool started = false;
  DWORD exitCode = 1;
  std::string output;  // standard output and standard error together
};

Run runHidden(const fs::path& program, const std::wstring& commandLine) {
  Run run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);

  // Only these two handles reach the child, not whatever else another task holds open.
  HANDLE handles[] = {writeEnd, nul};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attrs(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
  bool listed =
      InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                nul == INVALID_HANDLE_VALUE ? sizeof(HANDLE) : sizeof handles,
                                nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul == INVALID_HANDLE_VALUE ? nullptr : nul;
  si.StartupInfo.hStdOutput = writeEnd;
  si.StartupInfo.hStdError = writeEnd;
  si.lpAttributeList = listed ? list : nullptr;

  std::wstring cmd = commandLine;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  run.started = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                               nullptr, &si.StartupInfo, &pi) != 0;
  if (listed) DeleteProcThreadAttributeList(list);
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (run.started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
      run.output.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

}  // namespace

base::Result<std::vector<fs::path>> unpackWithTar(const fs::path& archive,
                                                  const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);

  wchar_t root[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  const fs::path tar =
      fs::path(std::wstring(root, n < MAX_PATH ? n : 0)) / L"System32" / L"tar.exe";
  // Without an absolute system folder the search would start in the current folder, where
  // anyone's tar.exe could sit: that counts as tar.exe not starting.
  Run run;
  if (tar.is_absolute()) {
    // Names without the archive's Unicode flag are read as UTF-8, as the in-process reader
    // elsewhere does; tar.exe would otherwise decode them through the OEM code page.
    const std::wstring cmd =
        base::commandLine({tar.wstring(), L"-x", L"--options", L"hdrcharset=UTF-8", L"-f",
                           archive.wstring(), L"-C", destination.wstring()});
    run = runHidden(tar, cmd);
  }
  if (run.started && run.exitCode == 0) return {collectPDFs(destination), {}};

  const std::string output = outputText(run.output);
  removeReportedFiles(destination, output);
  return {collectPDFs(destination),
          base::Error("no se pudo descomprimir: " + std::string(base::trimSpace(output)))};
}

}  // namespace orvelo::archive
