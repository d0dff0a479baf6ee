// On Windows the worker is a program of its own that the program carries inside its one
// file, as on POSIX, so that the program at work or at rest never maps the OCR libraries.
// Windows starts programs only from files: the carried worker is copied once into the
// user's local data folder, named after its digest, and checked against that digest before
// every start while a handle that refuses writers keeps it from changing until it runs.
// When the worker cannot be had or started, the letters fall back to the system's own OCR
// through the embedded PowerShell script.
#include <sodium.h>
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/windows_text.hpp"
#include "ocr/runner.hpp"
#include "ocr/worker_program.hpp"
#include "reader/reader.hpp"

namespace orvelo::embedded {
std::string_view ocrScript();
}  // namespace orvelo::embedded

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkerEngine = "el lector de Orvelo";
constexpr const char* kSystemEngine = "el OCR de Windows";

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

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

class WindowsProcess : public OcrProcess {
 public:
  WindowsProcess(HANDLE process, HANDLE out, std::string engine)
      : process_(process), out_(out), engine_(std::move(engine)) {}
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

  std::string engine() const override { return engine_; }

 private:
  void closeOutput() {
    if (out_) CloseHandle(out_);
    out_ = nullptr;
  }

  HANDLE process_;
  HANDLE out_;
  std::string engine_;
};

struct Started {
  HANDLE process = nullptr;
  HANDLE out = nullptr;  // the read end of its standard output, when it got a pipe
};

// An inheritable copy of one of this process's handles; empty when there is none.
Handle inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (!h || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return Handle(copy);
}

// Starts `args` hidden, in the workers' job, suspended until it is in it so that nothing it
// starts escapes it. With `out`, it writes to this process's own standard output and error;
// otherwise its standard output is a pipe and its standard error the null device.
base::Result<Started> launch(const std::vector<std::wstring>& args, bool lower,
                             bool ownOutput = false) {
  std::wstring cmd = base::commandLine(args);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  Handle ownOut, ownErr;
  if (ownOutput) {
    ownOut = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    ownErr = inheritable(GetStdHandle(STD_ERROR_HANDLE));
  } else {
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
      return {{}, base::Error(lastError("no se pudo iniciar el OCR"))};
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  }
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nul;
  si.hStdOutput = ownOutput ? ownOut.get() : writeEnd;
  si.hStdError = ownOutput ? ownErr.get() : nul;
  PROCESS_INFORMATION pi{};
  const DWORD flags =
      CREATE_NO_WINDOW | CREATE_SUSPENDED | (lower ? BELOW_NORMAL_PRIORITY_CLASS : 0);
  BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                nullptr, &si, &pi);
  const DWORD startCode = started ? 0 : GetLastError();
  if (writeEnd) CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    if (readEnd) CloseHandle(readEnd);
    // Named as the POSIX start names it, so the user sees which program is missing.
    return {{},
            base::Error("no se pudo iniciar el OCR " + base::pathText(fs::path(args[0])) +
                        ": error " + std::to_string(startCode))};
  }
  if (HANDLE job = workerJob()) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return {{pi.hProcess, readEnd}, {}};
}

bool carriesWorker() { return &embedded::ocrWorker != nullptr; }

std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The file's SHA-256 in hexadecimal, read through `file` from its start; empty on a failure.
std::string digestOf(HANDLE file) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return {};
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
  }
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, sum);
  return hex(sum, sizeof sum);
}

// The copy at `exe` opened so that nobody may write, rename or delete it while the handle is
// open, when it holds exactly the carried worker; an empty handle otherwise.
Handle checkedCopy(const fs::path& exe) {
  Handle h(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h || digestOf(h.get()) != embedded::ocrWorkerDigest()) return {};
  return h;
}

// Hands the pages of the carried copy that the write brought in back to the system: between
// two runs they are only dead weight. Unlocking pages that are not locked takes them out of
// the working set.
void releasePages(std::string_view image) {
  VirtualUnlock(const_cast<char*>(image.data()), image.size());
}

// Where the copy lives: the user's local data folder, or this run's own folder when there is
// none to be had.
fs::path copyFolder(const fs::path& tempFolder) {
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (n > 0) {
    std::wstring root(n, L'\0');
    root.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", root.data(), n));
    fs::path folder = fs::path(root) / L"Orvelo" / L"ocr";
    if (!base::makeDirs(folder)) return folder;
  }
  return tempFolder;
}

// Copies of earlier versions of the worker; one still running stays until the next time.
void removeOtherCopies(const fs::path& folder, const fs::path& keep) {
  for (const base::FolderEntry& e : base::listFolder(folder)) {
    std::string name = base::pathText(e.path.filename());
    if (name.rfind("orvelo-ocr-", 0) == 0 && e.path != keep) base::removeFile(e.path);
  }
}

struct WorkerCopy {
  fs::path exe;
  Handle guard;  // keeps the checked copy as it is until the worker runs
};

base::Result<WorkerCopy> workerCopy(const fs::path& tempFolder) {
  std::string digest(embedded::ocrWorkerDigest());
  fs::path folder = copyFolder(tempFolder);
  fs::path exe = folder / base::pathFromText("orvelo-ocr-" + digest.substr(0, 16) + ".exe");
  if (Handle h = checkedCopy(exe)) return {{exe, std::move(h)}, {}};
  std::string_view image = embedded::ocrWorker();
  base::Error err = base::writeFileAtomic(exe, image);
  releasePages(image);
  if (err) return {{}, err};
  Handle h = checkedCopy(exe);
  if (!h) return {{}, base::Error("la copia del lector de OCR no coincide con la del programa")};
  removeOtherCopies(folder, exe);
  return {{exe, std::move(h)}, {}};
}

// The embedded script, written beside the list, run by PowerShell (or by the test seam's
// program in its place) on the system's OCR.
base::Result<std::unique_ptr<OcrProcess>> startScript(const fs::path& tempFolder,
                                                      const fs::path& listFile) {
  fs::path script = tempFolder / "ocr.ps1";
  std::string content(base::kUtf8Bom);
  content += orvelo::embedded::ocrScript();
  if (base::Error err = base::writeFileAtomic(script, content)) return {nullptr, err};
  std::vector<std::wstring> args;
  for (const std::string& a : ocrCommand()) args.push_back(base::widen(a));
  const bool standIn = !args.empty();
  if (!standIn) {
    args = {powershell().wstring(), L"-NoProfile", L"-NonInteractive",
            L"-ExecutionPolicy",    L"Bypass",     L"-File",
            script.wstring()};
  }
  args.push_back(listFile.wstring());
  auto [started, err] = launch(args, ocrPriorityLowered());
  if (err) return {nullptr, err};
  return {
      std::make_unique<WindowsProcess>(started.process, started.out, standIn ? "" : kSystemEngine),
      {}};
}

}  // namespace

base::Result<std::unique_ptr<OcrProcess>> startOCR(const fs::path& tempFolder,
                                                   const fs::path& listFile) {
  if (!ocrCommand().empty()) return startScript(tempFolder, listFile);
  // A program that carries no worker (a test program, a tool) is its own, in worker mode.
  fs::path exe = base::executablePath();
  base::Result<WorkerCopy> copy;
  if (carriesWorker()) copy = workerCopy(tempFolder);
  if (!copy.err) {
    if (!copy.value.exe.empty()) exe = copy.value.exe;
    // The worker always reads below the program's priority: the page and the downloads
    // never wait for it.
    auto [started, err] = launch({exe.wstring(), L"--ocr-worker", listFile.wstring()}, true);
    if (!err) {
      return {std::make_unique<WindowsProcess>(started.process, started.out, kWorkerEngine), {}};
    }
  }
  return startScript(tempFolder, listFile);
}

// Orvelo.exe --ocr-worker LIST: the carried worker reads the list on this process's own
// standard output and error, and its exit status is this one's.
int runWorkerMode(const std::string&) {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  std::wstring list = words && n == 3 ? words[2] : L"";
  if (words) LocalFree(words);
  base::Error err("el programa no lleva el lector de OCR");
  if (carriesWorker()) {
    std::error_code ec;
    auto [copy, copyErr] = workerCopy(fs::temp_directory_path(ec));
    err = copyErr;
    if (!err) {
      auto [started, startErr] = launch({copy.exe.wstring(), L"--ocr-worker", list}, false, true);
      err = startErr;
      if (!err) {
        copy.guard = Handle();
        WaitForSingleObject(started.process, INFINITE);
        DWORD code = 127;
        GetExitCodeProcess(started.process, &code);
        CloseHandle(started.process);
        return static_cast<int>(code);
      }
    }
  }
  std::fprintf(stderr, "%s\n", err.message().c_str());
  return 127;
}

}  // namespace orvelo::ocr
