/*
 * Drives runOCR against a scripted worker and compares the failures, language, error and progress
 * it returns with what the worker wrote. The commands given to FakeWorker decide the output, the
 * exit and the files left as evidence, so a test can tell whether a worker ran and how far it got.
 * The fixture points the system's temporary folder into a folder of its own, which lets a test see
 * whether the runner tidied up. The worker command is shared by the whole process, so a test sets
 * it before the call and it is cleared afterwards.
 */
#include "ocr/runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/path_text.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/net/net.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::embedded {
// Declared by hand here, so a change to the function's signature has to be repeated on this line.
std::string_view ocrScript();
}

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using base::pathText;
using testing::FakeWorker;
using testing::slurp;
using testing::TempDir;

// Each test gets its own system temporary folder, so leftovers of one run are visible.
class Runner : public ::testing::Test {
 protected:
  // tmpDir() reads dir_, so dir_ must stay declared before tmp_; the folder itself is made in the
  // body, once both members exist.
  Runner() : tmp_(tmpDir()) { fs::create_directories(tmpDir()); }

  fs::path tmpDir() const { return dir_.path() / "tmp"; }
  std::vector<ocrJob> jobs(int n) const {
    std::vector<ocrJob> out;
    for (int i = 1; i <= n; ++i) {
      std::string name = "Oficio " + std::to_string(i);
      // The names hold a space and the text files lie two folders deep in a place the fixture does
      // not create, so paths with blanks and missing target folders are covered too.
      out.push_back({pathText(dir_.path() / (name + ".pdf")),
                     pathText(dir_.path() / "textos" / "sub" / (name + ".txt"))});
    }
    return out;
  }
  OcrRun run(const std::vector<ocrJob>& js) {
    return runOCR(js, [this](int64_t k) { progress_.push_back(k); });
  }
  bool tempLeft() const { return !fs::is_empty(tmpDir()); }
  // The file appears only if the worker reaches this command, which makes it proof of a start or
  // of how far the worker got. The command takes the rest of its text as the path, so blanks in it
  // do no harm.
  std::string touch(const std::string& name) const {
    return "touch " + pathText(dir_.path() / name);
  }

  TempDir dir_;
  testing::SystemTemp tmp_;
  std::vector<int64_t> progress_;
};

// One worker script and the result expected from it.
struct ProtocolCase {
  const char* name;
  std::vector<std::string> worker;
  int jobs;
  // Keyed by the job's position from 0, while the worker counts from 1: "ERR 2 ..." is expected
  // under key 1.
  OcrFailures failures;
  std::string language;
  std::string error;  // empty: no error
  // The numbers as the callback gets them, counted from 1 and not checked against the list: "ERR
  // x" reports 0, and "OK 7" style numbers beyond the last job still arrive.
  std::vector<int64_t> progress;
};

TEST_F(Runner, FollowsTheWorkersLines) {
  // An exit status turns into an error only when the worker reported nothing before it: "exit 4"
  // alone fails, "exit 1" after a LANG line does not. Blanks around a line are dropped, but in
  // "ERR 2  a  b " just one blank after the number separates, leaving " a  b" as the message.
  const std::vector<ProtocolCase> cases = {
      {"second of three is no pdf",
       {"put LANG es-MX\\nOK 1\\nERR 2 no es un PDF valido\\nOK 3\\nDONE\\n"},
       3,
       {{1, "no es un PDF valido"}},
       "es-MX",
       "",
       {1, 2, 3}},
      {"failure without message",
       {"put LANG es-MX\\nOK 1\\nERR 2\\nDONE\\n"},
       2,
       {{1, "error de OCR"}},
       "es-MX",
       "",
       {1, 2}},
      {"failure with trailing blank only",
       {"put LANG es\\nERR 1 \\r\\n"},
       1,
       {{0, "error de OCR"}},
       "es",
       "",
       {1}},
      {"fatal then exit 3",
       {"put FATAL Windows no tiene instalado ningun idioma para OCR\\n", "exit 3"},
       2,
       {},
       "",
       "Windows no tiene instalado ningun idioma para OCR",
       {}},
      {"fatal after the engine line",
       {"put LANG es-MX\\nOK 1\\nFATAL sin memoria\\n"},
       2,
       {},
       "es-MX",
       "sin memoria",
       {1}},
      {"language then non-zero exit", {"put LANG es-MX\\n", "exit 1"}, 2, {}, "es-MX", "", {}},
      {"dies before anything",
       {"exit 4"},
       2,
       {},
       "",
       "no se pudo ejecutar el OCR de Windows: exit status 4",
       {}},
      {"a failure then non-zero exit",
       {"put ERR 1 roto\\n", "exit 1"},
       2,
       {{0, "roto"}},
       "",
       "",
       {1}},
      {"dies mid-list",
       {"put LANG spa\\nOK 1\\nERR 2 ilegible\\n", "die"},
       4,
       {{1, "ilegible"}},
       "spa",
       "",
       {1, 2}},
      {"lines trimmed",
       {"put   LANG es-MX \\r\\n\\tOK 1\\r\\nERR 2  a  b \\r\\n DONE\\r\\n"},
       2,
       {{1, " a  b"}},
       "es-MX",
       "",
       {1, 2}},
      {"last line without line end", {"put LANG es-MX\\nOK 1"}, 1, {}, "es-MX", "", {1}},
      {"other lines ignored",
       {"put hola\\nLANG\\nOKAY 1\\nOK\\nERROR 1 x\\nerr 1 x\\nLANG es-MX\\nOK 1\\n"},
       1,
       {},
       "es-MX",
       "",
       {1}},
      {"unreadable and zero numbers",
       {"put LANG es\\nERR x malo\\nERR 0 cero\\nERR -1 negativo\\nOK 1\\n"},
       1,
       {},
       "es",
       "",
       {0, 0, -1, 1}},
      {"number beyond the list", {"put LANG es\\nOK 1\\nERR 7 fuera\\n"}, 1, {}, "es", "", {1, 7}},
      {"the last word of a line wins",
       {"put LANG a\\nLANG b\\nERR 1 x\\nERR 1 y\\n"},
       1,
       {{0, "y"}},
       "b",
       "",
       {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so numbers from the previous case would otherwise still be
    // there.
    progress_.clear();
    FakeWorker worker(c.worker);
    OcrRun r = run(jobs(c.jobs));
    EXPECT_EQ(r.failures, c.failures);
    EXPECT_EQ(r.language, c.language);
    // Success is checked here as well: it is expected to give an empty message.
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_EQ(progress_, c.progress);
    EXPECT_FALSE(tempLeft());
  }
}

TEST_F(Runner, NoJobsStartsNothing) {
  FakeWorker worker({touch("started")});
  OcrRun r = run({});
  EXPECT_TRUE(r.err.ok());
  EXPECT_TRUE(r.failures.empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, HandsOverTheListInAFreshFolder) {
  fs::path seen = dir_.path() / "seen";
  FakeWorker worker({"seen " + pathText(seen), "put LANG es-MX\\nOK 1\\nOK 2\\n"});
  auto js = jobs(2);
  OcrRun r = run(js);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  // One line per job in the order given, the last one ended by a line end too.
  EXPECT_EQ(slurp(seen), js[0].PDF + "|" + js[0].TXT + "\n" + js[1].PDF + "|" + js[1].TXT + "\n");
  std::string first = slurp(pathText(seen) + ".dir");
  EXPECT_TRUE(first.starts_with("orvelo-ocr")) << first;
  // The worker's commands here make no folder, so this one comes from the runner.
  EXPECT_TRUE(fs::is_directory(dir_.path() / "textos" / "sub"));
  EXPECT_FALSE(tempLeft());

  // A second call draws a new folder name.
  ASSERT_TRUE(run(js).err.ok());
  EXPECT_NE(slurp(pathText(seen) + ".dir"), first);
}

TEST_F(Runner, WorkerThatCannotStart) {
  // Set without the FakeWorker guard, which would put its own program in front; the command is
  // therefore cleared by hand right after the call.
  ocr::setOcrCommand({pathText(dir_.path() / "no-such-program")});
  OcrRun r = run(jobs(1));
  ocr::setOcrCommand({});
  EXPECT_FALSE(r.err.ok());
  EXPECT_NE(r.err.message().find("no-such-program"), std::string::npos) << r.err.message();
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(progress_.empty());
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, TemporaryFolderThatCannotBeMade) {
  // Takes the place of the fixture's temporary folder; its parent does not exist either, so no
  // folder can be made inside it.
  testing::SystemTemp gone(dir_.path() / "missing" / "tmp");
  FakeWorker worker({touch("started")});
  OcrRun r = run(jobs(1));
  EXPECT_FALSE(r.err.ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
}

TEST_F(Runner, OverlongLineEndsTheReadingButNotTheWorker) {
  // 2 MiB without a line end, then lines that are never looked at; the worker must still
  // be able to finish writing them.
  FakeWorker worker({"put LANG es-MX\\nOK 1\\n", "fill 2097152 x", "put \\nOK 2\\nFATAL tarde\\n",
                     touch("finished")});
  OcrRun r = run(jobs(2));
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.language, "es-MX");
  // Just the number from before the long line: OK 2 is not reported, and the late FATAL does not
  // become an error.
  EXPECT_EQ(progress_, (std::vector<int64_t>{1}));
  // The touch comes after the last put, so a worker stuck writing to a full pipe would not have
  // got this far.
  EXPECT_TRUE(fs::exists(dir_.path() / "finished"));
  EXPECT_FALSE(tempLeft());
}

TEST_F(Runner, LinesUpToOneMebibyteAreRead) {
  // "ERR 1 " and the message make a line one byte short of 1 MiB; one byte more is too long.
  constexpr int kMessage = 1024 * 1024 - 1 - 6;
  // With 0 the line has 6 + 1048569 = 1048575 bytes and is read; with 1 it has 1048576, and
  // reading ends there, so the OK 2 behind it is lost as well.
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    progress_.clear();
    FakeWorker worker(
        {"put ERR 1 ", "fill " + std::to_string(kMessage + extra) + " m", "put \\nOK 2\\n"});
    OcrRun r = run(jobs(2));
    if (extra == 0) {
      // Has to hold before the next line asks for entry 0.
      ASSERT_EQ(r.failures.size(), 1u);
      EXPECT_EQ(r.failures.at(0), std::string(kMessage, 'm'));
      EXPECT_EQ(progress_, (std::vector<int64_t>{1, 2}));
    } else {
      EXPECT_TRUE(r.failures.empty());
      EXPECT_TRUE(progress_.empty());
    }
  }
}

// Another thread ends a worker that hangs: the call returns what the worker had reported,
// and a stopped OcrStop starts no further worker.
TEST_F(Runner, StopEndsAHangingWorker) {
  testing::net::Rendezvous meet;
  // The put comes before the hold, so both lines are already written when "go" reaches the test
  // and the stop follows.
  FakeWorker worker(
      {"put LANG es-MX\\nOK 1\\n", "hold " + std::to_string(meet.port()) + " go", "hang"});
  OcrStop stop;
  // runOCR blocks while the worker hangs, so the stop has to come from a second thread.
  std::thread stopper([&] {
    EXPECT_EQ(meet.next(), "go");
    stop.stop();
  });
  OcrRun r = runOCR(
      jobs(2), [this](int64_t k) { progress_.push_back(k); }, &stop);
  // Must come before the checks: the thread uses meet and stop by reference, and destroying a
  // thread that was not joined ends the program.
  stopper.join();
  // The call has ended the worker and waited for it.
  EXPECT_TRUE(meet.goneNow());
  EXPECT_EQ(r.language, "es-MX");
  EXPECT_EQ(progress_, (std::vector<int64_t>{1}));
  EXPECT_FALSE(tempLeft());

  // Replaces the command of the guard above, which is still alive; the stopped OcrStop is passed
  // in again unchanged.
  FakeWorker never({touch("started")});
  OcrRun again = runOCR(jobs(1), {}, &stop);
  EXPECT_EQ(again.err.message(), "la lectura de los oficios se interrumpió");
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
}

TEST(OcrScript, EmbeddedAsWritten) {
  std::string_view script = embedded::ocrScript();
  EXPECT_EQ(script, slurp(fs::path(ORVELO_SOURCE_DIR) / "ocr" / "ocr.ps1"));
  // Title and usage come first; the runner puts the byte-order mark in front when it
  // writes the file, so the script itself must not carry one.
  EXPECT_TRUE(script.starts_with("# "));
  // The first line end is also where "# Usage: " begins, so the usage stands on the second line.
  EXPECT_EQ(script.find("\n# Usage: "), script.find('\n'));
}

}  // namespace
}  // namespace orvelo::ocr
