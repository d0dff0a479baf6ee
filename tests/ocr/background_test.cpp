// The background reading against the extraction run: the texts it leaves in the cache are
// the ones extractRows would have read, a read that fails or is cut short leaves none, and
// no worker stays behind the reader or the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ocr/ocr.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using testing::dataPath;
using testing::FakeWorker;
using testing::slurp;
using testing::spit;
using testing::TempDir;

constexpr const char* kStamp = "2025-03-07 0930";
constexpr const char* kAviso = "Lista de Personas Bloqueadas";

class Background : public ::testing::Test {
 protected:
  Background() : tmp_("TMPDIR", dir_.path().string()), trace_("OCR_TRACE", trace().string()) {
    EXPECT_EQ(mkfifo(ready().c_str(), 0600), 0);
  }

  // The named pipe a scripted worker signals on.
  fs::path ready() const { return dir_.path() / "ready"; }
  fs::path trace() const { return dir_.path() / "trace"; }
  // The letters of one account: two about blocked persons, one of another notice.
  std::vector<base::DownloadRow> letters(const fs::path& account) const {
    std::vector<base::DownloadRow> rows;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Aviso 1/Oficio 1.pdf", "letter_one_person.txt"},
        {"Aviso 1/Oficio 2.pdf", "letter_four_persons.txt"},
        {"Aviso 2/Circular.pdf", "letter_one_person.txt"}};
    for (const auto& [rel, text] : files) {
      fs::path pdf = account / rel;
      fs::create_directories(pdf.parent_path());
      spit(pdf, "%PDF-1.4\n%letter\n");
      spit(fs::path(pdf).replace_extension(".ocr"), slurp(dataPath("ocr/" + text)));
      bool letter = rel.find("Oficio") != std::string::npos;
      rows.push_back({"07/03/2025", letter ? kAviso : "Avisos generales", "1", rel, pdf.string(),
                      "Descargado", ""});
    }
    return rows;
  }
  std::vector<std::string> traced() const {
    std::vector<std::string> out;
    if (!fs::exists(trace())) return out;
    std::string all = slurp(trace());
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(all.substr(at, nl - at));
    return out;
  }
  // Every file below the account's text cache.
  static std::vector<std::string> cacheFiles(const fs::path& account) {
    std::vector<std::string> out;
    if (!fs::exists(account / "_texto_oficios")) return out;
    for (const auto& e : fs::recursive_directory_iterator(account / "_texto_oficios"))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), account).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static ExtractResult extract(const fs::path& account, std::vector<base::DownloadRow>& rows,
                               std::vector<std::string>& phases) {
    base::Reporter report{[&](const std::string& p) { phases.push_back(p); }, {}, {}};
    return extractRows(account, kStamp, rows, report);
  }

  TempDir dir_;
  testing::EnvGuard tmp_, trace_;
};

TEST_F(Background, FillsTheCacheAndTheExtractionReadsNoLetterTwice) {
  // The copying worker, telling the test when it starts.
  FakeWorker worker(dir_.path(), "echo go > \"" + ready().string() + "\"; exec /bin/sh \"" +
                                     dataPath("ocr/copy_worker.sh").string() + "\" \"$1\"");
  fs::path read = dir_.path() / "leida", plain = dir_.path() / "sin-lectura";
  std::vector<base::DownloadRow> rows = letters(read), all;
  {
    BackgroundReader reader(read);
    // The job offers its growing list after every document. The first letter is being read
    // when the downloads end; the second, not started yet, is left to the extraction run.
    all.push_back(rows[0]);
    reader.offer(all);
    EXPECT_EQ(testing::readPipe(ready()), "go\n");
    all.push_back(rows[1]);
    reader.offer(all);
    all.push_back(rows[2]);
    reader.offer(all);
    reader.offer(all);
    reader.finish();
    EXPECT_EQ(cacheFiles(read), std::vector<std::string>{"_texto_oficios/Aviso 1/Oficio 1.txt"});
  }
  FakeWorker copying;
  std::vector<std::string> phases;
  ExtractResult withReader = extract(read, rows, phases);
  EXPECT_EQ(traced(), (std::vector<std::string>{rows[0][base::kArchivo], rows[1][base::kArchivo]}));
  EXPECT_EQ(phases.front(), "Leyendo oficios (OCR) 0 de 1…");
  // The same letters without the background reading give the same extracts byte for byte.
  std::vector<base::DownloadRow> others = letters(plain);
  std::vector<std::string> plainPhases;
  ExtractResult without = extract(plain, others, plainPhases);
  EXPECT_EQ(withReader.count, without.count);
  EXPECT_GT(withReader.count, 1);
  for (const char* file :
       {"Extracto de oficios 2025-03-07 0930.csv", "Extracto de oficios (acumulado).csv"}) {
    EXPECT_EQ(slurp(read / file), slurp(plain / file)) << file;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][base::kNombreOficio], others[i][base::kNombreOficio]);
  }
}

// A worker that has written the whole text of the first letter and then fails, dies, or
// hangs until the reader is gone: the cache keeps nothing, and the extraction run reads
// the letter again.
TEST_F(Background, FailedOrCutShortReadLeavesNoText) {
  const fs::path ready = this->ready();
  const std::string writeText = "echo 'LANG spa'; IFS='|' read -r pdf txt < \"$1\"; cp \"" +
                                dataPath("ocr/letter_four_persons.txt").string() + "\" \"$txt\"; ";
  struct Case {
    const char* name;
    std::string rest;
    bool hangs;
  };
  const std::vector<Case> cases = {
      {"fails", "echo 'ERR 1 no se pudo'; echo DONE", false},
      {"dies", "exit 3", false},
      {"cut short", "echo go > \"" + ready.string() + "\"; exec sleep 300", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path account = dir_.path() / c.name;
    std::vector<base::DownloadRow> rows = letters(account);
    {
      FakeWorker worker(dir_.path(), writeText + c.rest);
      BackgroundReader reader(account);
      reader.offer(rows);
      if (c.hangs) {
        // the worker has written the text and waits
        EXPECT_EQ(testing::readPipe(ready), "go\n");
      } else {
        reader.finish();
      }
    }
    EXPECT_EQ(cacheFiles(account), std::vector<std::string>{});
    fs::remove(trace());
    FakeWorker copying;
    std::vector<std::string> phases;
    ExtractResult r = extract(account, rows, phases);
    EXPECT_EQ(traced(),
              (std::vector<std::string>{rows[0][base::kArchivo], rows[1][base::kArchivo]}));
    EXPECT_GT(r.count, 1);
  }
}

// The write end of `alive` stays open in the worker for as long as it lives; reading the
// other end to its end therefore waits exactly until no worker is left.
class Survivor {
 public:
  Survivor() { EXPECT_EQ(pipe(fds_), 0); }
  ~Survivor() {
    closeWriter();
    close(fds_[0]);
  }
  // Worker script text that holds the pipe and tells `ready` it has started, then hangs.
  std::string script(const fs::path& ready) const {
    return "echo 'LANG spa'; echo go > \"" + ready.string() + "\"; exec sleep 300";
  }
  void closeWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // Returns once every worker holding the pipe has ended.
  void waitForNoWorker() {
    closeWriter();
    char c;
    while (read(fds_[0], &c, 1) > 0) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(Background, NoWorkerOutlivesTheReader) {
  const fs::path ready = this->ready();
  Survivor alive;
  FakeWorker worker(dir_.path(), alive.script(ready));
  std::vector<base::DownloadRow> rows = letters(dir_.path() / "cuenta");
  {
    BackgroundReader reader(dir_.path() / "cuenta");
    reader.offer(rows);
    EXPECT_EQ(testing::readPipe(ready), "go\n");
  }
  alive.waitForNoWorker();
}

// Started by the next test as a program of its own: starts a background reading and, once
// its worker runs, ends the way the program does, with _Exit and no clean-up.
TEST(BackgroundProgram, ExitsWhileReading) {
  const char* folder = std::getenv("ORVELO_TEST_READER_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "only the program of NoWorkerOutlivesTheProgram";
  fs::path dir(folder);
  FakeWorker worker(dir, slurp(dir / "script"));
  fs::path pdf = dir / "cuenta" / "Oficio.pdf";
  fs::create_directories(pdf.parent_path());
  spit(pdf, "%PDF-1.4\n%letter\n");
  auto* reader = new BackgroundReader(dir / "cuenta");
  reader->offer({{"07/03/2025", kAviso, "1", "Oficio", pdf.string(), "Descargado", ""}});
  testing::readPipe(dir / "ready");
  std::_Exit(0);
}

TEST_F(Background, NoWorkerOutlivesTheProgram) {
  const fs::path ready = this->ready();
  Survivor alive;
  spit(dir_.path() / "script", alive.script(ready));
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string only = "--gtest_filter=BackgroundProgram.ExitsWhileReading";
  std::string var = "ORVELO_TEST_READER_FOLDER=" + dir_.path().string();
  pid_t pid = fork();
  if (pid == 0) {
    putenv(var.data());
    execl(exe.c_str(), exe.c_str(), only.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  alive.closeWriter();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  alive.waitForNoWorker();
}

}  // namespace
}  // namespace orvelo::ocr
