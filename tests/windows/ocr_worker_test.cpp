// The OCR worker Orvelo.exe carries, run under Wine on a real letter: Orvelo.exe in worker
// mode hands the list to its copy of the worker, which it keeps in the user's local data
// folder and checks against its own digest before each start.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "base/windows_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::dataPath;
using orvelo::testing::EnvGuard;
using orvelo::testing::slurp;
using orvelo::testing::spit;
using orvelo::testing::TempDir;

struct Ran {
  DWORD code = 0xFFFFFFFF;
  std::string out;
};

// Runs `args` with its standard output on a pipe, read to its end.
Ran run(const std::vector<std::wstring>& args) {
  Ran r;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring cmd = orvelo::base::commandLine(args);
  BOOL started =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return r;
}

std::vector<fs::path> copiesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

class CarriedWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(letters_);
    fs::copy_file(dataPath("ocr/worker_oficio_02.pdf"), letters_ / pathFromText("Oficio Peña.pdf"));
  }

  // Writes a list of the letter and a missing one; `who` names the texts.
  fs::path list(const std::string& who) {
    const fs::path l = letters_ / pathFromText(who + ".txt");
    spit(l, pathText(letters_ / pathFromText("Oficio Peña.pdf")) + "|" +
                pathText(letters_ / pathFromText(who + " leído.txt")) + "\r\n" +
                pathText(letters_ / "no existe.pdf") + "|" +
                pathText(letters_ / pathFromText(who + " nada.txt")) + "\r\n");
    return l;
  }
  std::string text(const std::string& who) {
    return slurp(letters_ / pathFromText(who + " leído.txt"));
  }

  TempDir tmp_;
  const fs::path local_ = tmp_.path() / pathFromText("Local de José");
  const fs::path copies_ = local_ / "Orvelo" / "ocr";
  const fs::path letters_ = tmp_.path() / pathFromText("Avisos de Núñez");
  EnvGuard localAppData_{"LOCALAPPDATA", pathText(local_)};
};

TEST_F(CarriedWorker, ReadsAsTheWorkerProgramFromACheckedCopy) {
  Ran disk =
      run({fs::path(ORVELO_OCR_WORKER_EXE).wstring(), L"--ocr-worker", list("programa").wstring()});
  ASSERT_EQ(disk.code, 0u) << disk.out;
  ASSERT_TRUE(disk.out.starts_with("LANG spa\nOK 1\nERR 2 no se pudo abrir el PDF")) << disk.out;
  EXPECT_TRUE(disk.out.ends_with("\nDONE\n")) << disk.out;
  const std::string read = text("programa");
  EXPECT_NE(read.find("=====PAGE=====\r\n"), std::string::npos) << read;
  EXPECT_FALSE(fs::exists(letters_ / pathFromText("programa nada.txt")));

  // An earlier version's copy goes; a tampered copy of this one is written again.
  fs::create_directories(copies_);
  spit(copies_ / "orvelo-ocr-0123456789abcdef.exe", "una versión anterior");
  for (const char* round : {"primera", "alterada"}) {
    SCOPED_TRACE(round);
    Ran carried = run({fs::path(ORVELO_EXE).wstring(), L"--ocr-worker", list(round).wstring()});
    EXPECT_EQ(carried.code, 0u);
    EXPECT_EQ(carried.out, disk.out);
    EXPECT_EQ(text(round), read);
    std::vector<fs::path> copies = copiesIn(copies_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), slurp(ORVELO_OCR_WORKER_EXE));
    EXPECT_TRUE(pathText(copies[0].filename()).starts_with("orvelo-ocr-"));
    spit(copies[0], "MZ alterado");
  }
}

TEST_F(CarriedWorker, UnreadableListIsSaidAfterTheLanguage) {
  Ran r = run(
      {fs::path(ORVELO_EXE).wstring(), L"--ocr-worker", (letters_ / "no hay lista.txt").wstring()});
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.out, "LANG spa\n");
}

}  // namespace
