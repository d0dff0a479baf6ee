/*
 * Runs a console program without a window, feeds it input and returns its exit code with its
 * output as UTF-8. Two pipes join it to the child, one for standard input and one shared by
 * standard output and standard error. A second thread writes while the calling thread reads to the
 * end, and only the collected bytes are converted, so a character split between two reads is whole
 * again.
 */
#include <windows.h>

#include <thread>

#include "base/windows_text.hpp"
#include "schedule/system.hpp"

namespace orvelo::schedule {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

// Console tools such as schtasks.exe answer in the OEM code page.
std::string oemToUtf8(const std::string& oem) {
  if (oem.empty()) return {};
  // With a null buffer the call only returns the length needed; the input length is explicit, so
  // no terminating zero is counted.
  int n = MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), wide.data(), n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

}  // namespace

base::Result<CommandResult> runCommand(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::string_view input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0))
    return {{}, base::Error("no se pudo iniciar " + program)};
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return {{}, base::Error("no se pudo iniciar " + program)};
  }
  // Only the child's ends are inherited.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  std::vector<std::wstring> words{base::widen(program)};
  for (const auto& a : args) words.push_back(base::widen(a));
  // Not const, because CreateProcessW may write into the command line buffer.
  std::wstring cmd = base::commandLine(words);
  const std::wstring exe = base::widen(program);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = outWrite;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &si, &pi);
  // Read before the CloseHandle calls, which may overwrite it.
  DWORD startError = GetLastError();
  CloseHandle(inRead);
  // While this process kept its copy of the writing end, the read loop below would never see the
  // output end.
  CloseHandle(outWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return {{},
            base::Error("no se pudo iniciar " + program + ": error " + std::to_string(startError))};
  }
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
    // Tells the child that its input is complete.
    CloseHandle(inWrite);
  });
  std::string raw;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(outRead, buf, sizeof buf, &got, nullptr) && got > 0) {
    // Past the limit the loop reads on and discards, so the child cannot block on a full pipe.
    // With 65000 bytes held, a read of 4096 adds 536.
    if (raw.size() < kMaxOutput) raw.append(buf, std::min<size_t>(got, kMaxOutput - raw.size()));
  }
  feeder.join();
  CloseHandle(outRead);
  // The output can end before the process does, and the exit code is final only afterwards.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CommandResult res;
  res.exitCode = static_cast<int>(code);
  res.output = oemToUtf8(raw);
  return {std::move(res), {}};
}

}  // namespace orvelo::schedule
