// On Windows the worker is the embedded PowerShell script, run on the system's own OCR
// engine without a console window.
#include <windows.h>

#include <string_view>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/windows_text.hpp"
#include "ocr/runner.hpp"

namespace orvelo::embedded {
std::string_view ocrScript();
}

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

std::string lastError(const char* what) {
  return std::string(what) + ": error " + std::to_string(GetLastError());
}

fs::path powershell() {
  DWORD n = GetEnvironmentVariableW(L"SystemRoot", nullptr, 0);
  if (n > 0) {
    std::wstring root(n, L'\0');
    root.resize(GetEnvironmentVariableW(L"SystemRoot", root.data(), n));
    fs::path full =
        fs::path(root) / L"System32" / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    std::error_code ec;
    if (fs::exists(full, ec)) return full;
  }
  return L"powershell.exe";
}

// Every worker belongs to one job object that ends its processes when its last handle
// closes: the program never closes it, so the system does when the program ends, however it
// ends, and no worker outlives it.
HANDLE workerJob() {
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return j;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return j;
  }();
  return job;
}

class WindowsProcess : public OcrProcess {
 public:
  WindowsProcess(HANDLE process, HANDLE out) : process_(process), out_(out) {}
  ~WindowsProcess() override {
    closeOutput();
    if (process_) {
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
  }

  size_t read(char* buffer, size_t size) override {
    if (!out_) return 0;
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(size > 0x7fffffff ? 0x7fffffff : size);
    if (!ReadFile(out_, buffer, want, &got, nullptr)) return 0;
    return got;
  }

  void stop() override {
    if (process_) TerminateProcess(process_, 1);
  }

  base::Error wait() override {
    closeOutput();
    if (WaitForSingleObject(process_, INFINITE) == WAIT_FAILED) {
      return base::Error(lastError("wait"));
    }
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    if (!ok) return base::Error(lastError("wait"));
    if (code != 0) return base::Error("exit status " + std::to_string(code));
    return {};
  }

 private:
  void closeOutput() {
    if (out_) CloseHandle(out_);
    out_ = nullptr;
  }

  HANDLE process_;
  HANDLE out_;
};

}  // namespace

base::Result<std::unique_ptr<OcrProcess>> startOCR(const fs::path& tempFolder,
                                                   const fs::path& listFile) {
  fs::path script = tempFolder / "ocr.ps1";
  std::string content(base::kUtf8Bom);
  content += orvelo::embedded::ocrScript();
  if (base::Error err = base::writeFileAtomic(script, content)) return {nullptr, err};

  std::vector<std::wstring> args;
  for (const std::string& a : ocrCommand()) args.push_back(base::widen(a));
  if (args.empty()) {
    args = {powershell().wstring(), L"-NoProfile", L"-NonInteractive",
            L"-ExecutionPolicy",    L"Bypass",     L"-File",
            script.wstring()};
  }
  args.push_back(listFile.wstring());
  std::wstring cmd = base::commandLine(args);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return {nullptr, base::Error(lastError("no se pudo iniciar el OCR"))};
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so that nothing it starts escapes it; background reads
  // run below the program's priority so the page and the downloads never wait for them.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED |
                      (ocrPriorityLowered() ? BELOW_NORMAL_PRIORITY_CLASS : 0);
  BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                nullptr, &si, &pi);
  const DWORD startCode = started ? 0 : GetLastError();
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    // Named as the POSIX start names it, so the user sees which program is missing.
    return {nullptr, base::Error("no se pudo iniciar el OCR " + base::pathText(fs::path(args[0])) +
                                 ": error " + std::to_string(startCode))};
  }
  if (HANDLE job = workerJob()) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return {std::make_unique<WindowsProcess>(pi.hProcess, readEnd), {}};
}

}  // namespace orvelo::ocr
