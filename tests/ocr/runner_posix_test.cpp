// What only the POSIX worker's start promises: owner-only files, and the end by a signal told
// as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "ocr/runner.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using base::pathText;
using testing::FakeWorker;

std::vector<ocrJob> oneJob(const fs::path& dir) {
  return {{pathText(dir / "a.pdf"), pathText(dir / "a.txt")}};
}

TEST(RunnerPosix, ListAndItsFolderAreTheOwnersOnly) {
  testing::TempDir dir;
  testing::SystemTemp tmp(dir.path());
  const std::string seen = pathText(dir.path() / "seen");
  // The worker records the access bits while it runs, since the list's folder is temporary. The
  // doubled backslash reaches it as two characters, which its put command turns into a line end.
  FakeWorker worker({"seen " + seen, "put LANG es\\n"});
  ASSERT_TRUE(runOCR(oneJob(dir.path()), {}).err.ok());
  EXPECT_EQ(testing::slurp(seen + ".mode"), "600");
  EXPECT_EQ(testing::slurp(seen + ".dirmode"), "700");
}

TEST(RunnerPosix, WorkerKilledByASignal) {
  testing::TempDir dir;
  testing::SystemTemp tmp(dir.path());
  FakeWorker worker({"die"});
  OcrRun r = runOCR(oneJob(dir.path()), {});
  // The signal becomes the error because the worker died before reporting a line; the same death
  // after LANG and OK lines leaves the error empty, as the shared runner tests show.
  EXPECT_EQ(r.err.message(), "no se pudo ejecutar el OCR de Windows: signal: killed");
}

}  // namespace
}  // namespace orvelo::ocr
