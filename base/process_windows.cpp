#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/path_text.hpp"
#include "base/process.hpp"
#include "base/windows_text.hpp"

namespace orvelo::base {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

Error cannotStart(const std::filesystem::path& program, DWORD code) {
  return Error("no se pudo iniciar " + pathText(program) + ": error " + std::to_string(code));
}

// Console programs answer in the OEM code page.
std::string oemToUtf8(const std::string& oem) {
  if (oem.empty()) return {};
  int n = MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), wide.data(), n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

// The read end of the child's output: a named pipe opened for overlapped reads, so that
// the wait can end on the child's exit. A program the child starts may inherit the write
// end and keep it open long after the child is gone (Wine's desktop process does, started
// by the first program that makes a window): waiting for the end of the output would then
// wait for that program.
bool outputPipe(HANDLE& readEnd, HANDLE& writeEnd, SECURITY_ATTRIBUTES& inherit) {
  static LONG serial = 0;
  const std::wstring name = L"\\\\.\\pipe\\orvelo-salida-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(InterlockedIncrement(&serial));
  readEnd = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr);
  if (readEnd == INVALID_HANDLE_VALUE) return false;
  writeEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (writeEnd == INVALID_HANDLE_VALUE) {
    CloseHandle(readEnd);
    return false;
  }
  return true;
}

// Everything the child writes until it has exited and its output waiting in the pipe has
// been taken, or until the pipe is closed, whichever comes first.
std::string readUntilExit(HANDLE out, HANDLE process) {
  std::string raw;
  char buf[4096];
  auto keep = [&](DWORD n) {
    if (raw.size() < kMaxOutput) raw.append(buf, std::min<size_t>(n, kMaxOutput - raw.size()));
  };
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool exited = false;
  for (;;) {
    ResetEvent(ov.hEvent);
    DWORD got = 0;
    if (!ReadFile(out, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) break;
    if (!exited) {
      // The read comes first when both are ready: nothing written before the exit is lost.
      const HANDLE both[2] = {ov.hEvent, process};
      exited = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }
    if (exited) {
      // What the child left is in the pipe already; a read still waiting is for a program
      // it started, not for it.
      DWORD waiting = 0;
      if (!HasOverlappedIoCompleted(&ov) &&
          (!PeekNamedPipe(out, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0))
        CancelIoEx(out, &ov);
    }
    if (!GetOverlappedResult(out, &ov, &got, TRUE)) break;  // closed, or given up
    keep(got);
  }
  CloseHandle(ov.hEvent);
  return raw;
}

// The attribute list that limits what the child inherits to `handles`: every other
// inheritable handle of the program (another child's pipe, made at the same moment on
// another thread) stays ours.
struct HandleList {
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~HandleList() {
    if (ok_) DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

// A hidden child's start with these standard handles, inheriting only those `only` lists.
STARTUPINFOEXW hiddenStartup(HANDLE in, HANDLE out, HANDLE err, const HandleList& only) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = only.get();
  return si;
}

std::wstring commandOf(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::wstring> words{program.wstring()};
  for (const auto& a : args) words.push_back(widen(a));
  return commandLine(words);
}

HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t asInt(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

void closeEnd(FileHandle& h) {
  if (h != -1) CloseHandle(asHandle(h));
  h = -1;
}

// The job object of the tied children: it ends their processes when its last handle
// closes. This process never closes it, so the system does when this process ends, however
// it ends.
HANDLE childrenJob() {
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

// An inheritable copy of one of this process's standard handles; null when it has none (a
// program without a console).
HANDLE inheritableCopy(DWORD which) {
  HANDLE h = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (!h || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

Error Ending::failure() const {
  if (exitCode != 0) return Error("exit status " + std::to_string(exitCode));
  return {};
}

Child::~Child() {
  if (process_) ignoreError(wait().err);
  closeEnd(in_);
  closeEnd(out_);
}

bool Child::write(std::string_view data) {
  while (in_ != -1 && !data.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    if (!WriteFile(asHandle(in_), data.data(), want, &n, nullptr)) return false;
    data.remove_prefix(n);
  }
  return in_ != -1;
}

void Child::closeInput() { closeEnd(in_); }

size_t Child::read(char* buffer, size_t size) {
  if (out_ == -1) return 0;
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, 0x7fffffff));
  if (!ReadFile(asHandle(out_), buffer, want, &got, nullptr)) return 0;
  return got;
}

void Child::kill() {
  if (process_) TerminateProcess(asHandle(process_), 1);
}

Result<Ending> Child::wait() {
  closeEnd(in_);
  closeEnd(out_);
  if (!process_) return {{}, Error("wait: no hay proceso")};
  HANDLE process = asHandle(process_);
  process_ = 0;
  DWORD code = 0;
  bool ok =
      WaitForSingleObject(process, INFINITE) != WAIT_FAILED && GetExitCodeProcess(process, &code);
  DWORD waitError = GetLastError();
  CloseHandle(process);
  if (!ok) return {{}, Error("wait: error " + std::to_string(waitError))};
  Ending end;
  end.exitCode = static_cast<int>(code);
  return {end, {}};
}

Result<Child> start(const Launch& launch) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The child's ends are inheritable, ours not; every one made here is closed below.
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  HANDLE errEnd = nullptr;
  auto closeAll = [&] {
    for (HANDLE h : {inRead, inWrite, outRead, outWrite, errEnd}) {
      if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  };
  bool made = CreatePipe(&inRead, &inWrite, &inherit, 0) &&
              SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  if (made && launch.ownOutput) {
    outWrite = inheritableCopy(STD_OUTPUT_HANDLE);
  } else if (made) {
    made = CreatePipe(&outRead, &outWrite, &inherit, 0) &&
           SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  }
  if (made && !launch.errorsToo) {
    errEnd = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    made = errEnd != INVALID_HANDLE_VALUE;
  } else if (made && launch.ownOutput) {
    errEnd = inheritableCopy(STD_ERROR_HANDLE);
  }
  if (!made) {
    DWORD code = GetLastError();
    closeAll();
    return {{}, cannotStart(launch.program, code)};
  }
  HANDLE errorHandle = launch.errorsToo && !launch.ownOutput ? outWrite : errEnd;

  std::vector<HANDLE> listed{inRead};
  for (HANDLE h : {outWrite, errEnd}) {
    if (h) listed.push_back(h);
  }
  HandleList only(listed);
  STARTUPINFOEXW si = hiddenStartup(inRead, outWrite, errorHandle, only);
  if (!si.lpAttributeList) {
    DWORD code = GetLastError();
    closeAll();
    return {{}, cannotStart(launch.program, code)};
  }
  std::wstring cmd = commandOf(launch.program, launch.args);
  // Suspended until its priority is set and it is in the job: Wine ignores a priority class
  // given at creation, and nothing the child starts may escape the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  // A bare name is searched for as the system searches, not in the current folder alone.
  BOOL started =
      CreateProcessW(launch.program.is_absolute() ? launch.program.c_str() : nullptr, cmd.data(),
                     nullptr, nullptr, TRUE, flags, nullptr,
                     launch.folder.empty() ? nullptr : launch.folder.c_str(), &si.StartupInfo, &pi);
  DWORD startError = GetLastError();
  Child child;
  child.in_ = asInt(inWrite);
  child.out_ = outRead ? asInt(outRead) : -1;
  inWrite = outRead = nullptr;
  closeAll();
  if (!started) return {{}, cannotStart(launch.program, startError)};
  child.process_ = asInt(pi.hProcess);
  if (launch.lowerPriority) SetPriorityClass(pi.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
  if (launch.tiedToUs) {
    if (HANDLE job = childrenJob()) AssignProcessToJobObject(job, pi.hProcess);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return {std::move(child), {}};
}

Error runInPlace(const Launch& launch) {
  Launch here = launch;
  here.ownOutput = true;
  here.tiedToUs = true;
  auto [child, err] = start(here);
  if (err) return err;
  // This process's standard input stays its own: the child's ends at once.
  child.closeInput();
  auto [end, waitErr] = child.wait();
  std::exit(waitErr ? 127 : end.exitCode);
}

Result<Exited> runWaited(const Launch& launch, std::string_view input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0))
    return {{}, cannotStart(launch.program, GetLastError())};
  if (!outputPipe(outRead, outWrite, inherit)) {
    DWORD code = GetLastError();
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return {{}, cannotStart(launch.program, code)};
  }
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd = commandOf(launch.program, launch.args);
  HandleList only({inRead, outWrite});
  STARTUPINFOEXW si = hiddenStartup(inRead, outWrite, launch.errorsToo ? outWrite : nullptr, only);
  // Suspended until its priority is set: Wine ignores a priority class given at creation.
  DWORD flags =
      CREATE_NO_WINDOW | CREATE_SUSPENDED | (si.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  BOOL started =
      CreateProcessW(launch.program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                     launch.folder.empty() ? nullptr : launch.folder.c_str(), &si.StartupInfo, &pi);
  DWORD startError = GetLastError();
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return {{}, cannotStart(launch.program, startError)};
  }
  if (launch.lowerPriority) SetPriorityClass(pi.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
  ResumeThread(pi.hThread);
  // The input goes in on its own thread, so that a child answering before it has read
  // everything cannot block on a full pipe.
  std::thread feeder([inWrite, input] {
    size_t done = 0;
    while (done < input.size()) {
      DWORD n = 0;
      if (!WriteFile(inWrite, input.data() + done, static_cast<DWORD>(input.size() - done), &n,
                     nullptr))
        break;
      done += n;
    }
    CloseHandle(inWrite);
  });
  std::string raw = readUntilExit(outRead, pi.hProcess);
  feeder.join();
  CloseHandle(outRead);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  Exited res;
  res.exitCode = static_cast<int>(code);
  res.output = oemToUtf8(raw);
  return {std::move(res), {}};
}

Error startDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workDir) {
  std::wstring cmd = commandOf(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Nothing inherited: the child has no use for any handle of ours.
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
    return cannotStart(program, GetLastError());
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace orvelo::base
