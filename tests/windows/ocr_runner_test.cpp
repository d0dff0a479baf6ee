// The OCR runner on Windows with a stand-in for the PowerShell script: the worker is
// started hidden from the embedded script written to a private folder, and its lines are
// followed whatever the names of the letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "ocr/runner.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::slurp;
using orvelo::testing::spit;
using orvelo::testing::TempDir;

// Drives runOCR end to end with the worker command swapped through setOcrCommand, a setting that
// outlives a single call, so each test clears it when done. StandIn ties that setting to a scope:
// the first test holds one while it runs three jobs and checks the output files, failures and
// progress. The second test sets a missing program by hand and expects an error.
struct StandIn {
  StandIn() { orvelo::ocr::setOcrCommand({OCR_STANDIN_EXE}); }
  ~StandIn() { orvelo::ocr::setOcrCommand({}); }
};

TEST(WindowsOcr, StandInFollowsTheProtocolOverAccentedNames) {
  StandIn standIn;
  TempDir t;
  const fs::path dir = t.path() / pathFromText("Aviso de Peña (95)");
  fs::create_directories(dir);
  spit(dir / pathFromText("Oficio José.pdf"), "%PDF-1.4 primero\nresto");
  // Without the %PDF start this middle job fails, which shows that the job after it still runs.
  spit(dir / "roto.pdf", "no soy un PDF");
  spit(dir / pathFromText("Oficio Ñ 2.pdf"), "%PDF-1.4 segundo\n");
  std::vector<orvelo::ocr::ocrJob> jobs;
  for (const char* name : {"Oficio José", "roto", "Oficio Ñ 2"}) {
    jobs.push_back({pathText(dir / pathFromText(std::string(name) + ".pdf")),
                    pathText(dir / pathFromText(std::string(name) + ".txt"))});
  }
  std::vector<int64_t> progress;
  orvelo::ocr::OcrRun run = orvelo::ocr::runOCR(jobs, [&](int64_t i) { progress.push_back(i); });
  ASSERT_TRUE(run.err.ok()) << run.err.message();
  EXPECT_EQ(run.language, "es-MX");
  EXPECT_EQ(run.failures,
            (orvelo::ocr::OcrFailures{{1, "no es un PDF valido"}}));  // by list position
  // Progress counts jobs from 1 and includes the failed one, while the failure above is keyed from
  // 0: "roto" is failure 1 but progress 2.
  EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3}));
  // The text is the PDF's first line, so "resto" after the line feed must be absent.
  EXPECT_EQ(slurp(pathFromText(jobs[0].TXT)), "%PDF-1.4 primero");
  EXPECT_EQ(slurp(pathFromText(jobs[2].TXT)), "%PDF-1.4 segundo");
  EXPECT_FALSE(fs::exists(pathFromText(jobs[1].TXT)));
}

TEST(WindowsOcr, WorkerThatCannotStartIsTheRunsError) {
  orvelo::ocr::setOcrCommand({"C:\\no\\existe\\ocr.exe"});
  TempDir t;
  spit(t.path() / "a.pdf", "%PDF-1.4\n");
  orvelo::ocr::OcrRun run = orvelo::ocr::runOCR(
      {{pathText(t.path() / "a.pdf"), pathText(t.path() / "a.txt")}}, [](int64_t) {});
  orvelo::ocr::setOcrCommand({});
  EXPECT_FALSE(run.err.ok());
  EXPECT_FALSE(fs::exists(t.path() / "a.txt"));
}

}  // namespace
