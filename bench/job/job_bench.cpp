// A whole download run against a loopback fake portal in a separate process, so that the
// figures are the job's own: wall time against the 400 ms pauses every fetched document
// must take, and the peak resident memory of the run.
//
//   job_bench pauses <documents> <notices>   real clock; prints wall time / pauses
//   job_bench memory <documents> <notices>   pauses skipped; prints peak resident memory
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "job/job.hpp"
#include "job/status.hpp"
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

testing::FakePortalConfig portalConfig(int documents, int notices) {
  testing::FakePortalConfig cfg;
  cfg.accounts = {{"banco", "clave", "1234", "Banco de Prueba"}};
  const std::string pdf = testing::samplePDF(64 * 1024);
  for (int n = 0; n < notices; ++n) {
    testing::FakeNotice notice;
    notice.id = std::to_string(1000 + n);
    notice.title = "Aviso de prueba " + std::to_string(n);
    notice.date = "0" + std::to_string(1 + n % 9) + "/03/2026";
    for (int d = n; d < documents; d += notices) {
      testing::FakeDocument doc;
      doc.name = "Oficio " + std::to_string(d);
      doc.bytes = pdf;
      notice.documents.push_back(doc);
    }
    cfg.notices.push_back(notice);
  }
  return cfg;
}

// Starts the fake portal in a child process and returns its port.
int startPortal(int documents, int notices, pid_t& child) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  child = fork();
  if (child == 0) {
    close(fds[0]);
    testing::FakePortal portal(portalConfig(documents, notices));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: job_bench pauses|memory <documentos> <avisos>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int documents = std::atoi(argv[2]), notices = std::atoi(argv[3]);

  fs::path work = fs::temp_directory_path() / ("job_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  setenv("APPDATA", (work / "appdata").c_str(), 1);
  setenv("HOME", work.c_str(), 1);

  pid_t child = 0;
  int port = startPortal(documents, notices, child);

  NoPauses noPauses;
  if (mode == "memory") base::setClock(&noPauses);

  auto st = store::LoadStoreFrom(work / "config.json");
  st->Cfg.Folder = base::pathText(work / "dest");
  auto account = std::make_shared<store::Account>();
  account->ID = "000000000001";
  account->Name = "Banco";
  account->User = "banco";
  account->PassEnc = store::encryptPass("clave");
  st->Cfg.Accounts.push_back(account);

  job::setStatus([](job::Status& s) { s = job::freshStatus(); });
  auto start = std::chrono::steady_clock::now();
  job::runJob(*st, "http://127.0.0.1:" + std::to_string(port),
              {{account->ID}, "todo", "2026-01-01", false});
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  job::Status s = job::snapshot();

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  fs::remove_all(work);

  if (s.Done != documents) {
    std::fprintf(stderr, "la corrida no terminó bien: %s\n", s.Result.c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (mode == "pauses") {
    double pauses = documents * 0.4;
    std::printf("documents=%d notices=%d wall=%.2fs pauses=%.2fs ratio=%.4f\n", documents, notices,
                wall, pauses, wall / pauses);
  } else {
    std::printf("documents=%d notices=%d wall=%.2fs peak_rss=%ld KiB\n", documents, notices, wall,
                usage.ru_maxrss);
  }
  return 0;
}
