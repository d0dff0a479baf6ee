// Plays the newer version an update installs in place of Orvelo.exe: started with
// "--actualizado" by the old process, it cleans up the file the swap left behind (the
// program's own clean-up), writes what it saw into "arranque.txt" beside itself, then takes
// the program's port as soon as the old process lets it go and answers /api/version with
// "17" until asked to quit (or for two minutes at most, so a failed test leaves nothing).
#include <httplib.h>

#include <chrono>
#include <thread>

#include "base/clock.hpp"
#include "base/platform.hpp"
#include "tests/update/probe/start_report.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  orvelo::testing::reportStart(argc, argv);

  httplib::Server svr;
  svr.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"version\":\"17\"}", "application/json");
  });
  svr.Post("/api/quit", [&svr](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\":true}", "application/json");
    svr.stop();
  });
  bool bound = false;
  for (int i = 0; i < 100 && !bound; ++i) {
    bound = svr.bind_to_port("127.0.0.1", 47322);
    if (!bound) orvelo::base::sleepFor(100ms);
  }
  if (!bound) return 3;
  std::thread([] {
    orvelo::base::sleepFor(120s);
    orvelo::base::exitProcess();
  }).detach();
  svr.listen_after_bind();
  return 0;
}
