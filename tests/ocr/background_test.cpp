// The background reading against the extraction run: the texts it leaves in the cache are
// the ones extractRows would have read, a read that fails or is cut short leaves none, and
// no worker stays behind the reader or the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "ocr/ocr.hpp"
#include "schedule/schedule.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/net/net.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using base::pathText;
using testing::dataPath;
using testing::FakeWorker;
using testing::slurp;
using testing::spit;
using testing::TempDir;

constexpr const char* kStamp = "2025-03-07 0930";
constexpr const char* kAviso = "Lista de Personas Bloqueadas";

class Background : public ::testing::Test {
 protected:
  Background() : tmp_(dir_.path()), trace_("OCR_TRACE", pathText(trace())) {}

  // The fake worker's command that tells the test it has reached that point.
  std::string tell() const { return "tell " + std::to_string(meet_.port()) + " go"; }
  // The same, and the connection is held for as long as the worker lives.
  std::string hold() const { return "hold " + std::to_string(meet_.port()) + " go"; }
  fs::path trace() const { return dir_.path() / "trace"; }
  // The letters of one account: two about blocked persons, one of another notice.
  std::vector<download_log::DownloadRow> letters(const fs::path& account) const {
    std::vector<download_log::DownloadRow> rows;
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
      rows.push_back({"07/03/2025", letter ? kAviso : "Avisos generales", "1", rel, pathText(pdf),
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
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), account).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static ExtractResult extract(const fs::path& account,
                               std::vector<download_log::DownloadRow>& rows,
                               std::vector<std::string>& phases) {
    base::Reporter report{[&](const std::string& p) { phases.push_back(p); }, {}, {}};
    return extractRows(account, kStamp, rows, report);
  }

  TempDir dir_;
  testing::SystemTemp tmp_;
  testing::EnvGuard trace_;
  testing::net::Rendezvous meet_;
};

TEST_F(Background, FillsTheCacheAndTheExtractionReadsNoLetterTwice) {
  // The copying worker, telling the test when it starts.
  FakeWorker worker({tell(), "copy"});
  fs::path read = dir_.path() / "leida", plain = dir_.path() / "sin-lectura";
  std::vector<download_log::DownloadRow> rows = letters(read), all;
  {
    BackgroundReader reader(read);
    // The job offers its growing list after every document. The first letter is being read
    // when the downloads end; the second, not started yet, is left to the extraction run.
    all.push_back(rows[0]);
    reader.offer(all);
    EXPECT_EQ(meet_.next(), "go");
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
  EXPECT_EQ(traced(), (std::vector<std::string>{rows[0][download_log::kArchivo],
                                                rows[1][download_log::kArchivo]}));
  EXPECT_EQ(phases.front(), "Leyendo oficios (OCR) 0 de 1…");
  // The same letters without the background reading give the same extracts byte for byte.
  std::vector<download_log::DownloadRow> others = letters(plain);
  std::vector<std::string> plainPhases;
  ExtractResult without = extract(plain, others, plainPhases);
  EXPECT_EQ(withReader.count, without.count);
  EXPECT_GT(withReader.count, 1);
  for (const char* file :
       {"Extracto de oficios 2025-03-07 0930.csv", "Extracto de oficios (acumulado).csv"}) {
    EXPECT_EQ(slurp(read / file), slurp(plain / file)) << file;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][download_log::kNombreOficio], others[i][download_log::kNombreOficio]);
  }
}

// A worker that has written the whole text of the first letter and then fails, dies, or
// hangs until the reader is gone: the cache keeps nothing, and the extraction run reads
// the letter again.
TEST_F(Background, FailedOrCutShortReadLeavesNoText) {
  const std::vector<std::string> writeText = {
      "put LANG spa\\n", "write 1 " + pathText(dataPath("ocr/letter_four_persons.txt"))};
  struct Case {
    const char* name;
    std::vector<std::string> rest;
    bool hangs;
  };
  const std::vector<Case> cases = {
      {"fails", {"put ERR 1 no se pudo\\nDONE\\n"}, false},
      {"dies", {"exit 3"}, false},
      {"cut short", {tell(), "hang"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path account = dir_.path() / c.name;
    std::vector<download_log::DownloadRow> rows = letters(account);
    {
      std::vector<std::string> commands = writeText;
      commands.insert(commands.end(), c.rest.begin(), c.rest.end());
      FakeWorker worker(commands);
      BackgroundReader reader(account);
      reader.offer(rows);
      if (c.hangs) {
        // the worker has written the text and waits
        EXPECT_EQ(meet_.next(), "go");
      } else {
        reader.finish();
      }
    }
    EXPECT_EQ(cacheFiles(account), std::vector<std::string>{});
    fs::remove(trace());
    FakeWorker copying;
    std::vector<std::string> phases;
    ExtractResult r = extract(account, rows, phases);
    EXPECT_EQ(traced(), (std::vector<std::string>{rows[0][download_log::kArchivo],
                                                  rows[1][download_log::kArchivo]}));
    EXPECT_GT(r.count, 1);
  }
}

TEST_F(Background, NoWorkerOutlivesTheReader) {
  FakeWorker worker({"put LANG spa\\n", hold(), "hang"});
  std::vector<download_log::DownloadRow> rows = letters(dir_.path() / "cuenta");
  {
    BackgroundReader reader(dir_.path() / "cuenta");
    reader.offer(rows);
    EXPECT_EQ(meet_.next(), "go");
  }
  // The reader is gone, and its worker already with it.
  EXPECT_TRUE(meet_.goneNow());
}

// Started by the next test as a program of its own: starts a background reading and, once
// its worker runs, ends the way the program does, with no clean-up. Disabled by name, so
// that only that test runs it.
TEST(BackgroundProgram, DISABLED_ExitsWhileReading) {
  const char* folder = std::getenv("ORVELO_TEST_READER_FOLDER");
  const char* port = std::getenv("ORVELO_TEST_READER_PORT");
  ASSERT_TRUE(folder != nullptr && port != nullptr)
      << "only the program of NoWorkerOutlivesTheProgram";
  fs::path dir = base::pathFromText(folder);
  testing::net::Rendezvous started;
  FakeWorker worker({"put LANG spa\\n", "hold " + std::string(port) + " go",
                     "tell " + std::to_string(started.port()) + " go", "hang"});
  fs::path pdf = dir / "cuenta" / "Oficio.pdf";
  fs::create_directories(pdf.parent_path());
  spit(pdf, "%PDF-1.4\n%letter\n");
  auto* reader = new BackgroundReader(dir / "cuenta");
  reader->offer({{"07/03/2025", kAviso, "1", "Oficio", pathText(pdf), "Descargado", ""}});
  started.next();
  base::exitProcess();
}

TEST_F(Background, NoWorkerOutlivesTheProgram) {
  testing::EnvGuard folder("ORVELO_TEST_READER_FOLDER", pathText(dir_.path()));
  testing::EnvGuard port("ORVELO_TEST_READER_PORT", std::to_string(meet_.port()));
  auto child = schedule::runCommand(pathText(base::executablePath()),
                                    {"--gtest_filter=BackgroundProgram.DISABLED_ExitsWhileReading",
                                     "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.err.ok()) << child.err.message();
  ASSERT_EQ(child.value.exitCode, 0) << child.value.output;
  // The program ended before gtest could report; a skip or a failure would have reported.
  ASSERT_EQ(child.value.output.find("[  SKIPPED ]"), std::string::npos) << child.value.output;
  ASSERT_EQ(child.value.output.find("[  FAILED  ]"), std::string::npos) << child.value.output;
  EXPECT_EQ(meet_.next(), "go");
  meet_.waitGone();
}

}  // namespace
}  // namespace orvelo::ocr
