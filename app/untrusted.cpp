/*
 * Answers GET, POST, PUT and DELETE requests on a loopback port with the reason the program cannot
 * start, then ends the process when serving stops. The port is bound first because the accepted
 * Host values and the browser's URL are built from it.
 */
#include "app/untrusted.hpp"

#include <thread>

#include "app/app.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "job/job.hpp"

namespace orvelo::app {

std::string untrustedPage(const std::string& why) {
  return "<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
         "<title>Orvelo</title></head><body>"
         "<h1>Orvelo no puede usar su carpeta de datos</h1><p>" +
         base::escapeHtml(why) + "</p></body></html>\n";
}

void serveUntrusted(const std::string& why, bool openBrowser) {
  auto svr = std::make_unique<LocalServer>();
  if (!svr->bindLoopback(kPort) && !svr->bindLoopback(0)) base::exitProcess();
  const std::string host = "127.0.0.1:" + std::to_string(svr->port());
  const std::string named = "localhost:" + std::to_string(svr->port());
  const std::string page = untrustedPage(why);
  // The captures are copies, and each of the four routes below keeps its own.
  auto answer = [=](const httplib::Request& req, httplib::Response& res) {
    const std::string asked = req.get_header_value("Host");
    res.status = 503;
    res.set_header("X-Content-Type-Options", "nosniff");
    if (asked != host && asked != named) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain; charset=utf-8");
    } else if (req.path.starts_with("/api/")) {
      res.set_content(why + "\n", "text/plain; charset=utf-8");
    } else {
      res.set_content(page, "text/html; charset=utf-8");
    }
  };
  svr->Get(R"(/.*)", answer);
  svr->Post(R"(/.*)", answer);
  svr->Put(R"(/.*)", answer);
  svr->Delete(R"(/.*)", answer);
  // Reset before the watcher starts, so that idleness is counted from here.
  job::resetIdleClock();
  std::thread(watchIdle).detach();
  if (openBrowser) base::openURL("http://" + host + "/");
  svr->serve();
  base::exitProcess();
}

}  // namespace orvelo::app
