#include "app/server.hpp"

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/env.hpp"
#include "base/json_read.hpp"
#include "base/platform.hpp"
#include "base/version.hpp"
#include "job/status.hpp"
#include "portal/portal.hpp"
#include "update/update.hpp"

namespace orvelo::app {

namespace {

using namespace std::chrono_literals;

// A thread per connection: the page's browser keeps connections open between polls, and
// a fixed pool would let a handful of them hold every worker.
class TaskPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++active_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }

  // Serving has stopped: wait for the connections still being answered, since their tasks
  // use the server.
  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  size_t active_ = 0;
};

// Large values stand for "none": the library takes 0 literally.
constexpr time_t kNoTimeout = 86400;

httplib::Client localClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(2, 0);
  c.set_write_timeout(2, 0);
  c.set_default_headers({{"X-App", kMarker}});
  return c;
}

void watchdog() {
  for (;;) {
    base::sleepFor(15s);
    bool idle;
    {
      std::lock_guard lock(job::statusMu);
      idle = isIdle(job::status.Running, job::lastPoll, base::now());
    }
    if (idle) base::exitProcess();
  }
}

}  // namespace

bool guardAllows(std::string_view host, std::string_view path, std::string_view marker) {
  if (host != "127.0.0.1:47322" && host != "localhost:47322") return false;
  if (path.substr(0, 5) == "/api/" && marker != kMarker) return false;
  return true;
}

void setupServer(httplib::Server& svr, store::Store& st, RouteOptions opts) {
  svr.new_task_queue = [] { return new TaskPerConnection; };
  svr.set_read_timeout(kNoTimeout, 0);
  svr.set_write_timeout(kNoTimeout, 0);
  svr.set_keep_alive_timeout(kNoTimeout);
  // The library waits for a connection's next request by polling every few milliseconds,
  // which costs an open page 1-2 % of a core between its polls. Closing after each answer
  // keeps the idle process near zero; a new loopback connection per poll costs nothing.
  svr.set_keep_alive_max_count(1);
  svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // A missing header reads as empty, which never passes.
    if (guardAllows(req.get_header_value("Host"), req.path, req.get_header_value("X-App"))) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content("forbidden\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  routes(svr, st, std::move(opts));
}

bool bindLocal(httplib::Server& svr, int port) {
  // The library's default socket options share the port (SO_REUSEPORT), which would let a
  // second instance bind beside the first and defeat the hand-over.
  svr.set_socket_options([](socket_t fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  return svr.bind_to_port("127.0.0.1", port);
}

std::string otherVersion(int port) {
  auto c = localClient(port);
  auto res = c.Get("/api/version");
  if (!res || res->status != 200) return "";
  auto j = base::parseJson(res->body);
  const auto* v = base::member(j, "version");
  return v && v->is_string() ? v->get<std::string>() : "";
}

void quitOther(int port) {
  auto c = localClient(port);
  (void)c.Post("/api/quit");
}

bool isIdle(bool running, base::TimePoint lastPoll, base::TimePoint now) {
  return !running && now - lastPoll > 120s;
}

int run(int argc, char** argv) {
  const base::Environment env = base::readEnvironment();
  bool updated = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--actualizado") updated = true;
  }

  auto svr = std::make_unique<httplib::Server>();
  if (!bindLocal(*svr, kPort)) {
    if (otherVersion() == base::appVersion) {
      base::openURL(kRootURL);
      base::exitProcess();
    }
    quitOther();
    bool bound = false;
    for (int i = 0; i < 20 && !bound; ++i) {
      base::sleepFor(250ms);
      bound = bindLocal(*svr, kPort);
    }
    if (!bound) {
      base::openURL(kRootURL);
      base::exitProcess();
    }
  }

  std::unique_ptr<store::Store> st = store::LoadStore();
  {
    std::lock_guard lock(job::statusMu);
    job::lastPoll = base::now();
  }
  std::thread(watchdog).detach();
  std::thread(update::cleanupOldVersion).detach();
  std::thread(update::updateLoop, update::updateURL(env)).detach();
  if (!env.noBrowser && !updated) base::openURL(kRootURL);

  RouteOptions opts;
  opts.portalBase = portal::portalBase(env);
  opts.manifestURL = update::updateURL(env);
  setupServer(*svr, *st, std::move(opts));
  svr->listen_after_bind();
  base::exitProcess();
}

}  // namespace orvelo::app
