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
#include "ocr/ocr.hpp"
#include "ocr/runner.hpp"
#include "reader/reader.hpp"

namespace orvelo::embedded {
std::string_view ocrScript();
}  // namespace orvelo::embedded

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkerEngine = "el lector de Orvelo";
constexpr const char* kSystemEngine = "el OCR de Windows";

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
  std::vector<std::string> args = ocrCommand();
  const bool standIn = !args.empty();
  if (!standIn) {
    args = {base::pathText(powershell()), "-NoProfile", "-NonInteractive",
            "-ExecutionPolicy",           "Bypass",     "-File",
            base::pathText(script)};
  }
  args.push_back(base::pathText(listFile));
  return startWorker(args, ocrPriorityLowered(), standIn ? "" : kSystemEngine);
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
    // never wait for it. The checked copy stays held against writers until it runs.
    auto started = startWorker(
        {base::pathText(exe), std::string(reader::kWorkerMode), base::pathText(listFile)}, true,
        kWorkerEngine);
    if (!started.err) return started;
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
      base::Launch l(copy.exe, {std::string(reader::kWorkerMode), base::pathText(fs::path(list))});
      err = base::runInPlace(l);
    }
  }
  std::fprintf(stderr, "%s\n", err.message().c_str());
  return 127;
}

}  // namespace orvelo::ocr
