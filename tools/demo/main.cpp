// A sample portal on 127.0.0.1 for trying Orvelo without a portal account, and for the
// browser tests. Prints its address on the first line of standard output, then serves until
// it is ended.
//
//   demo-portal [--port N] [--data FOLDER] [--control]
//
// --control adds switches the browser tests use, answered under "/_control/":
//   outage?status=503   every answer becomes that status (0 ends the outage)
//   delay?ms=400        each document waits that long before it is sent
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using orvelo::testing::FakeDocument;
using orvelo::testing::FakeNotice;
using orvelo::testing::FakePortal;
using orvelo::testing::FakePortalConfig;
using orvelo::testing::FakeRequest;
using orvelo::testing::FakeResponse;

std::atomic<bool> stopping{false};
std::atomic<int> delayMs{0};
std::atomic<int> outageStatus{0};

// The notices are dated a few days back, so that a first run (which looks seven days back)
// finds them all whatever the day the demo is started.
std::string daysAgo(int days) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

FakeDocument doc(const std::filesystem::path& data, const std::string& label,
                 const std::string& file, const std::string& type = "application/pdf") {
  FakeDocument d;
  d.name = label;
  d.bytes = orvelo::testing::slurp(data / file);
  d.contentType = type;
  return d;
}

// One document per notice; `accounts` empty: every sample account sees it.
FakeNotice notice(std::string id, std::string title, int days, FakeDocument document,
                  std::vector<std::string> accounts = {}) {
  FakeNotice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.date = daysAgo(days);
  n.documents = {std::move(document)};
  n.accounts = std::move(accounts);
  return n;
}

FakePortalConfig sampleConfig(const std::filesystem::path& data) {
  FakePortalConfig cfg;
  cfg.accounts = {
      {"demo.caja", "Demo2026!", "2905",
       "CAJA SOLIDARIA DEMOSTRACIÓN, S.C. DE A.P. DE R.L. DE C.V."},
      {"demo.sofom", "Prueba2026!", "61210", "FINANCIERA EJEMPLO, S.A. DE C.V., SOFOM, E.N.R."},
  };
  cfg.notices = {
      notice("20417", "Eliminación de la Lista de Personas Bloqueadas", 1,
             doc(data, "Oficio de eliminación", "eliminacion.pdf")),
      notice("20409", "Actualización de la Lista de Personas Bloqueadas", 2,
             doc(data, "Oficios (ZIP)", "oficios.zip", "application/zip")),
      notice("20398", "Calendario de envío de reportes regulatorios", 3,
             doc(data, "Calendario", "calendario.pdf")),
      notice("20385", "Personas Bloqueadas: aclaración de homonimia", 5,
             doc(data, "Oficio de aclaración", "homonimia.pdf"), {"demo.caja"}),
  };
  return cfg;
}

std::string queryValue(const FakeRequest& req, const std::string& name) {
  auto it = req.form.find(name);
  return it == req.form.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::filesystem::path data = DEMO_DATA_DIR;
  bool control = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--control") {
      control = true;
    } else {
      std::fprintf(stderr, "uso: demo-portal [--port N] [--data CARPETA] [--control]\n");
      return 2;
    }
  }

  FakePortal portal(sampleConfig(data), port);
  portal.setHook([control](const FakeRequest& req) -> std::optional<FakeResponse> {
    if (control && req.path == "/_control/outage") {
      outageStatus = std::atoi(queryValue(req, "status").c_str());
      return FakeResponse{200, "text/plain", "ok", {}};
    }
    if (control && req.path == "/_control/delay") {
      delayMs = std::atoi(queryValue(req, "ms").c_str());
      return FakeResponse{200, "text/plain", "ok", {}};
    }
    // The hook runs under the portal's own lock, so the switches live here, not in its
    // configuration.
    if (int status = outageStatus.load())
      return FakeResponse{
          status, "text/html", "<html><body>Servicio no disponible</body></html>", {}};
    if (req.path == "/getPldFtAvisoById" && delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    return std::nullopt;
  });

  std::printf("%s\n", portal.base().c_str());
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { stopping = true; });
  std::signal(SIGINT, [](int) { stopping = true; });
  while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
