#include "ocr/runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ocr/fake_worker.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::embedded {
std::string_view ocrScript();
}

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorker;
using testing::slurp;
using testing::TempDir;

// Each test gets its own system temporary folder, so leftovers of one run are visible.
class Runner : public ::testing::Test {
 protected:
  Runner() : tmp_("TMPDIR", (dir_.path() / "tmp").string()) { fs::create_directories(tmpDir()); }

  fs::path tmpDir() const { return dir_.path() / "tmp"; }
  std::vector<ocrJob> jobs(int n) const {
    std::vector<ocrJob> out;
    for (int i = 1; i <= n; ++i) {
      std::string name = "Oficio " + std::to_string(i);
      out.push_back({(dir_.path() / (name + ".pdf")).string(),
                     (dir_.path() / "textos" / "sub" / (name + ".txt")).string()});
    }
    return out;
  }
  OcrRun run(const std::vector<ocrJob>& js) {
    return runOCR(js, [this](int64_t k) { progress_.push_back(k); });
  }
  bool tempLeft() const { return !fs::is_empty(tmpDir()); }

  TempDir dir_;
  testing::EnvGuard tmp_;
  std::vector<int64_t> progress_;
};

struct ProtocolCase {
  const char* name;
  const char* script;
  int jobs;
  OcrFailures failures;
  std::string language;
  std::string error;  // empty: no error
  std::vector<int64_t> progress;
};

TEST_F(Runner, FollowsTheWorkersLines) {
  const std::vector<ProtocolCase> cases = {
      {"second of three is no pdf",
       "printf 'LANG es-MX\\nOK 1\\nERR 2 no es un PDF valido\\nOK 3\\nDONE\\n'",
       3,
       {{1, "no es un PDF valido"}},
       "es-MX",
       "",
       {1, 2, 3}},
      {"failure without message",
       "printf 'LANG es-MX\\nOK 1\\nERR 2\\nDONE\\n'",
       2,
       {{1, "error de OCR"}},
       "es-MX",
       "",
       {1, 2}},
      {"failure with trailing blank only",
       "printf 'LANG es\\nERR 1 \\r\\n'",
       1,
       {{0, "error de OCR"}},
       "es",
       "",
       {1}},
      {"fatal then exit 3",
       "echo 'FATAL Windows no tiene instalado ningun idioma para OCR'; exit 3",
       2,
       {},
       "",
       "Windows no tiene instalado ningun idioma para OCR",
       {}},
      {"fatal after the engine line",
       "printf 'LANG es-MX\\nOK 1\\nFATAL sin memoria\\n'",
       2,
       {},
       "es-MX",
       "sin memoria",
       {1}},
      {"language then non-zero exit", "echo 'LANG es-MX'; exit 1", 2, {}, "es-MX", "", {}},
      {"dies before anything",
       "exit 4",
       2,
       {},
       "",
       "no se pudo ejecutar el OCR de Windows: exit status 4",
       {}},
      {"killed by a signal",
       "kill -9 $$",
       1,
       {},
       "",
       "no se pudo ejecutar el OCR de Windows: signal: killed",
       {}},
      {"a failure then non-zero exit",
       "printf 'ERR 1 roto\\n'; exit 1",
       2,
       {{0, "roto"}},
       "",
       "",
       {1}},
      {"dies mid-list",
       "printf 'LANG spa\\nOK 1\\nERR 2 ilegible\\n'; kill -9 $$",
       4,
       {{1, "ilegible"}},
       "spa",
       "",
       {1, 2}},
      {"lines trimmed",
       "printf '  LANG es-MX \\r\\n\\tOK 1\\r\\nERR 2  a  b \\r\\n DONE\\r\\n'",
       2,
       {{1, " a  b"}},
       "es-MX",
       "",
       {1, 2}},
      {"last line without line end", "printf 'LANG es-MX\\nOK 1'", 1, {}, "es-MX", "", {1}},
      {"other lines ignored",
       "printf 'hola\\nLANG\\nOKAY 1\\nOK\\nERROR 1 x\\nerr 1 x\\nLANG es-MX\\nOK 1\\n'",
       1,
       {},
       "es-MX",
       "",
       {1}},
      {"unreadable and zero numbers",
       "printf 'LANG es\\nERR x malo\\nERR 0 cero\\nERR -1 negativo\\nOK 1\\n'",
       1,
       {},
       "es",
       "",
       {0, 0, -1, 1}},
      {"number beyond the list",
       "printf 'LANG es\\nOK 1\\nERR 7 fuera\\n'",
       1,
       {},
       "es",
       "",
       {1, 7}},
      {"the last word of a line wins",
       "printf 'LANG a\\nLANG b\\nERR 1 x\\nERR 1 y\\n'",
       1,
       {{0, "y"}},
       "b",
       "",
       {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress_.clear();
    FakeWorker worker(dir_.path(), c.script);
    OcrRun r = run(jobs(c.jobs));
    EXPECT_EQ(r.failures, c.failures);
    EXPECT_EQ(r.language, c.language);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_EQ(progress_, c.progress);
    EXPECT_FALSE(tempLeft());
  }
}

TEST_F(Runner, NoJobsStartsNothing) {
  FakeWorker worker(dir_.path(), "touch " + (dir_.path() / "started").string());
  OcrRun r = run({});
  EXPECT_TRUE(r.err.ok());
  EXPECT_TRUE(r.failures.empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, HandsOverAnOwnerOnlyListInAFreshFolder) {
  fs::path seen = dir_.path() / "seen";
  FakeWorker worker(dir_.path(), "d=$(dirname \"$1\"); basename \"$d\" > " + seen.string() +
                                     ".dir; stat -c %a \"$1\" > " + seen.string() +
                                     ".mode; stat -c %a \"$d\" > " + seen.string() +
                                     ".dirmode; cp \"$1\" " + seen.string() +
                                     ".list; echo LANG es-MX; echo OK 1; echo OK 2");
  auto js = jobs(2);
  OcrRun r = run(js);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(slurp(seen.string() + ".list"),
            js[0].PDF + "|" + js[0].TXT + "\n" + js[1].PDF + "|" + js[1].TXT + "\n");
  EXPECT_EQ(slurp(seen.string() + ".mode"), "600\n");
  EXPECT_EQ(slurp(seen.string() + ".dirmode"), "700\n");
  EXPECT_TRUE(slurp(seen.string() + ".dir").starts_with("orvelo-ocr"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "textos" / "sub"));
  EXPECT_FALSE(tempLeft());

  // A second call draws a new folder name.
  std::string first = slurp(seen.string() + ".dir");
  ASSERT_TRUE(run(js).err.ok());
  EXPECT_NE(slurp(seen.string() + ".dir"), first);
}

TEST_F(Runner, WorkerThatCannotStart) {
  ocr::setOcrCommand({(dir_.path() / "no-such-program").string()});
  OcrRun r = run(jobs(1));
  ocr::setOcrCommand({});
  EXPECT_FALSE(r.err.ok());
  EXPECT_NE(r.err.message().find("no-such-program"), std::string::npos) << r.err.message();
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(progress_.empty());
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, TemporaryFolderThatCannotBeMade) {
  testing::EnvGuard gone("TMPDIR", (dir_.path() / "missing" / "tmp").string());
  FakeWorker worker(dir_.path(), "touch " + (dir_.path() / "started").string());
  OcrRun r = run(jobs(1));
  EXPECT_FALSE(r.err.ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
}

TEST_F(Runner, OverlongLineEndsTheReadingButNotTheWorker) {
  // 2 MiB without a line end, then lines that are never looked at; the worker must still
  // be able to finish writing them.
  FakeWorker worker(dir_.path(),
                    "echo LANG es-MX; echo OK 1; head -c 2097152 /dev/zero | tr '\\0' x; "
                    "echo; echo OK 2; echo FATAL tarde; touch " +
                        (dir_.path() / "finished").string());
  OcrRun r = run(jobs(2));
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.language, "es-MX");
  EXPECT_EQ(progress_, (std::vector<int64_t>{1}));
  EXPECT_TRUE(fs::exists(dir_.path() / "finished"));
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, LinesUpToOneMebibyteAreRead) {
  // "ERR 1 " and the message make a line one byte short of 1 MiB; one byte more is too long.
  constexpr int kMessage = 1024 * 1024 - 1 - 6;
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    progress_.clear();
    FakeWorker worker(dir_.path(), "printf 'ERR 1 '; head -c " + std::to_string(kMessage + extra) +
                                       " /dev/zero | tr '\\0' m; echo; echo OK 2");
    OcrRun r = run(jobs(2));
    if (extra == 0) {
      ASSERT_EQ(r.failures.size(), 1u);
      EXPECT_EQ(r.failures.at(0), std::string(kMessage, 'm'));
      EXPECT_EQ(progress_, (std::vector<int64_t>{1, 2}));
    } else {
      EXPECT_TRUE(r.failures.empty());
      EXPECT_TRUE(progress_.empty());
    }
  }
}

TEST_F(Runner, WorkerRunsWithOneOpenMPThread) {
  testing::EnvGuard omp("OMP_THREAD_LIMIT", "8");
  FakeWorker worker(dir_.path(), "echo \"LANG $OMP_THREAD_LIMIT\"");
  EXPECT_EQ(run(jobs(1)).language, "1");
}

TEST(OcrScript, EmbeddedAsWritten) {
  std::string_view script = embedded::ocrScript();
  EXPECT_EQ(script, slurp(fs::path(ORVELO_SOURCE_DIR) / "ocr" / "ocr.ps1"));
  // Title and usage come first; the runner puts the byte-order mark in front when it
  // writes the file, so the script itself must not carry one.
  EXPECT_TRUE(script.starts_with("# "));
  EXPECT_EQ(script.find("\n# Usage: "), script.find('\n'));
}

}  // namespace
}  // namespace orvelo::ocr
