// The scheduler's commands on Windows: started hidden, fed their input, their answer and
// exit code read back, and the wait over when the command ends.
#include <windows.h>
// After windows.h, whose types it builds on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path_text.hpp"
#include "schedule/system.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::schedule::runCommand;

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
// comes when the command ends. Here the program started pings for minutes, past the
// suite's time limit, so waiting for it would fail the case.
TEST(WindowsCommand, EndsWithTheCommandNotWithWhatItStarted) {
  auto r = runCommand(systemTool(L"cmd.exe"),
                      {"/c", "start /b " + systemTool(L"ping.exe") +
                                 " -n 400 127.0.0.1 >nul 2>nul & echo hecho& exit 5"});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 5);
  EXPECT_EQ(r.value.output.rfind("hecho\r\n", 0), 0u) << r.value.output;
}

}  // namespace
