// A whole download run against a loopback fake portal in a separate process, so that the
// figures are the job's own: wall time against the 400 ms pauses every fetched document
// must take, the peak resident memory of the run, and the run with extraction against the
// same run without.
//
//   job_bench pauses <documents> <notices>   real clock; prints wall time / pauses
//   job_bench memory <documents> <notices>   pauses skipped; prints peak resident memory
//   job_bench extraction <letters> <notices> <folder> [runs]
//                                            real clock and real OCR: the scanned letters of
//                                            <folder> (cycled) as notices about blocked
//                                            persons, each run once without and once with
//                                            extraction; prints both and their ratio
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "job/job.hpp"
#include "reader/reader.hpp"
#include "store/store.hpp"
#include "tests/support/fake_portal.hpp"

namespace fs = std::filesystem;
using namespace orvelo;

namespace {

// Skips the pauses and keeps real time otherwise, for the memory figure.
class NoPauses : public base::Clock {
 public:
  base::TimePoint now() override { return std::chrono::system_clock::now(); }
  void sleep(base::milliseconds) override {}
};

// The documents of the run: a sample PDF each, or the scanned letters given, cycled.
testing::FakePortalConfig portalConfig(int documents, int notices,
                                       const std::vector<std::string>& letters) {
  testing::FakePortalConfig cfg;
  cfg.accounts = {{"banco", "clave", "1234", "Banco de Prueba"}};
  const std::string pdf = testing::samplePDF(64 * 1024);
  const std::string title = letters.empty() ? "Aviso de prueba " : "Lista de Personas Bloqueadas ";
  for (int n = 0; n < notices; ++n) {
    testing::FakeNotice notice;
    notice.id = std::to_string(1000 + n);
    notice.title = title + std::to_string(n);
    notice.date = "0" + std::to_string(1 + n % 9) + "/03/2026";
    for (int d = n; d < documents; d += notices) {
      testing::FakeDocument doc;
      doc.name = "Oficio " + std::to_string(d);
      doc.bytes = letters.empty() ? pdf : letters[static_cast<size_t>(d) % letters.size()];
      notice.documents.push_back(doc);
    }
    cfg.notices.push_back(notice);
  }
  return cfg;
}

// Starts the fake portal in a child process and returns its port.
int startPortal(const testing::FakePortalConfig& cfg, pid_t& child) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  child = fork();
  if (child == 0) {
    close(fds[0]);
    testing::FakePortal portal(cfg);
    int port = portal.port();
    if (write(fds[1], &port, sizeof port) != sizeof port) std::_Exit(1);
    close(fds[1]);
    pause();
    std::_Exit(0);
  }
  close(fds[1]);
  int port = 0;
  if (read(fds[0], &port, sizeof port) != sizeof port) std::exit(1);
  close(fds[0]);
  return port;
}

struct Run {
  double wall = 0;
  job::Status status;
};

// One job over the account's notices into a fresh destination.
Run runOnce(store::Store& st, const store::Account& account, int port, const fs::path& dest,
            bool extract) {
  fs::remove_all(dest);
  base::ignoreError(st.update([&](store::Config& c) { c.Folder = base::pathText(dest); }));
  job::setStatus([](job::Status& s) { s = job::freshStatus(); });
  auto start = std::chrono::steady_clock::now();
  job::runJob(st, "http://127.0.0.1:" + std::to_string(port),
              {{account.ID}, "todo", "2026-01-01", extract});
  Run r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = job::snapshot();
  return r;
}

std::vector<std::string> readLetters(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".pdf") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(base::readFile(p).value);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The extraction run starts this program as its OCR worker.
  if (argc == 3 && std::string(argv[1]) == "--ocr-worker") return reader::workerMain(argv[2]);
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode != "extraction" && argc != 4) || (mode == "extraction" && argc != 5 && argc != 6)) {
    std::fprintf(stderr,
                 "uso: job_bench pauses|memory <documentos> <avisos>\n"
                 "     job_bench extraction <oficios> <avisos> <carpeta> [corridas]\n");
    return 2;
  }
  const int documents = std::atoi(argv[2]), notices = std::atoi(argv[3]);
  std::vector<std::string> letters;
  if (mode == "extraction") {
    letters = readLetters(argv[4]);
    if (letters.empty()) {
      std::fprintf(stderr, "no hay oficios en %s\n", argv[4]);
      return 2;
    }
  }
  const int runs = argc == 6 ? std::max(1, std::atoi(argv[5])) : 1;

  fs::path work = fs::temp_directory_path() / ("job_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  setenv("APPDATA", (work / "appdata").c_str(), 1);
  setenv("HOME", work.c_str(), 1);

  pid_t child = 0;
  int port = startPortal(portalConfig(documents, notices, letters), child);

  NoPauses noPauses;
  if (mode == "memory") base::setClock(&noPauses);

  auto st = store::LoadStoreFrom(work / "config.json");
  store::Account account;
  account.ID = "000000000001";
  account.Name = "Banco";
  account.User = "banco";
  account.PassEnc = store::encryptPass("clave");
  base::ignoreError(st->update([&](store::Config& c) { c.Accounts.push_back(account); }));

  std::vector<double> plain, extracted, ratios;
  std::string failure;
  for (int r = 0; r < runs && failure.empty(); ++r) {
    Run without = runOnce(*st, account, port, work / "dest", false);
    if (without.status.Done != documents) failure = without.status.Result;
    if (mode != "extraction") {
      plain.push_back(without.wall);
      break;
    }
    Run with = runOnce(*st, account, port, work / "dest", true);
    if (with.status.Done < documents || !with.status.Error.empty()) {
      failure = with.status.Result + " " + with.status.Error;
    }
    plain.push_back(without.wall);
    extracted.push_back(with.wall);
    ratios.push_back(with.wall / without.wall);
  }

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  fs::remove_all(work);

  if (!failure.empty()) {
    std::fprintf(stderr, "la corrida no terminó bien: %s\n", failure.c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (mode == "pauses") {
    double pauses = documents * 0.4;
    std::printf("documents=%d notices=%d wall=%.2fs pauses=%.2fs ratio=%.4f\n", documents, notices,
                plain[0], pauses, plain[0] / pauses);
  } else if (mode == "memory") {
    std::printf("documents=%d notices=%d wall=%.2fs peak_rss=%ld KiB\n", documents, notices,
                plain[0], usage.ru_maxrss);
  } else {
    std::printf(
        "letters=%d notices=%d runs=%d median wall without extraction=%.2fs with=%.2fs "
        "ratio=%.3f (goal at most 1.15)\n",
        documents, notices, runs, median(plain), median(extracted), median(ratios));
  }
  return 0;
}
