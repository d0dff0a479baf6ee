// The scheduler's commands on Windows: started hidden, fed their input, their answer and
// exit code read back, and the wait over when the command ends.
#include <gtest/gtest.h>
#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include <filesystem>
#include <string>

#include "base/path_text.hpp"
#include "schedule/schedule.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::schedule::runCommand;
using orvelo::testing::TempDir;

std::string systemTool(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return orvelo::base::pathText(fs::path(std::wstring(dir, n)) / name);
}

TEST(WindowsCommand, PassesInputAndReadsOutputAndExitCode) {
  auto r =
      runCommand(systemTool(L"cmd.exe"),
                 {"/v:on", "/c", "set /p linea=& echo recibido: !linea!& exit 4"}, "entrada\r\n");
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 4);
  EXPECT_EQ(r.value.output, "recibido: entrada\r\n");

  // Console programs answer in the OEM code page; the answer comes back as UTF-8.
  r = runCommand(systemTool(L"cmd.exe"), {"/c", "echo Peña José Ñúñez"});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.output, "Peña José Ñúñez\r\n");

  r = runCommand(systemTool(L"cmd.exe"), {"/c",
                                          "for /l %i in (1,1,700) do @echo "
                                          "0123456789abcdef0123456789abcdef0123456789abcdef01234567"
                                          "89abcdef0123456789abcdef0123456789abcdef"});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 0);
  EXPECT_EQ(r.value.output.size(), 64u * 1024);  // kept output is bounded

  EXPECT_FALSE(runCommand(systemTool(L"no-existe.exe"), {}).err.ok());
}

// A program the command starts may keep its output open long after it ended (Wine's
// desktop process does when schtasks makes a window): the answer is the command's, and it
// comes when the command ends, while what it started still runs. That program is a copy of
// the system's ping under a name of the test's own, so that the test finds it, and only it,
// to end it.
TEST(WindowsCommand, EndsWithTheCommandNotWithWhatItStarted) {
  TempDir t;
  const std::wstring name = L"espera-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const fs::path waiter = t.path() / name;
  fs::copy_file(fs::path(systemTool(L"ping.exe")).native(), waiter);
  auto r = runCommand(systemTool(L"cmd.exe"),
                      {"/c", "start /b \"\" \"" + orvelo::base::pathText(waiter) +
                                 "\" -n 600 127.0.0.1 & echo hecho& exit 5"});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 5);
  EXPECT_EQ(r.value.output.rfind("hecho\r\n", 0), 0u) << r.value.output;

  DWORD waiting = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, name.c_str()) == 0) waiting = e.th32ProcessID;
  CloseHandle(snap);
  ASSERT_NE(waiting, 0u) << "the program the command started had already ended";
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, waiting);
  ASSERT_NE(h, nullptr);
  TerminateProcess(h, 0);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

}  // namespace
