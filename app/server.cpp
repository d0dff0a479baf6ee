#include <cctype>
#include <charconv>
#include <thread>

#include "app/app.hpp"
#include "app/local_key.hpp"
#include "app/untrusted.hpp"
#include "base/env.hpp"
#include "base/file.hpp"
#include "base/json_read.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/secret.hpp"
#include "base/version.hpp"
#include "desk/desk.hpp"
#include "job/job.hpp"
#include "portal/portal.hpp"
#include "schedule/schedule.hpp"
#include "update/update.hpp"

namespace orvelo::app {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Request bodies the page sends are a few hundred bytes; this leaves room for many
// accounts in one run request.
constexpr size_t kMaxBody = 64 * 1024;

std::string hostPort(int port) { return ":" + std::to_string(port); }

// A challenge is 32 hexadecimal digits, so it can never spell another use of the secret.
bool isChallenge(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

httplib::Client localClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(2, 0);
  c.set_write_timeout(2, 0);
  c.set_default_headers({{"X-App", kMarker}});
  return c;
}

std::string percentEncodePath(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) ||
        std::string_view("-._~/:").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void openPage(const fs::path& dir, const Guard& g) {
  if (std::string url = writeLauncher(dir, g); !url.empty()) base::openURL(url);
}

}  // namespace

std::string handOverProof(const Guard& g, std::string_view challenge) {
  return secretProof(g.secret, g.port, "proof:" + std::string(challenge));
}

std::string apiKey(const Guard& g) { return secretProof(g.secret, g.port, "key"); }

bool guardAllows(const Guard& g, std::string_view host, std::string_view path,
                 std::string_view marker, std::string_view key) {
  const std::string port = hostPort(g.port);
  if (host != "127.0.0.1" + port && host != "localhost" + port) return false;
  if (path.substr(0, 5) == "/api/" && (marker != kMarker || !base::sameSecret(key, apiKey(g)))) {
    return false;
  }
  return true;
}

void setupServer(httplib::Server& svr, store::Store& st, const Guard& g, RouteOptions opts) {
  svr.set_payload_max_length(kMaxBody);
  svr.set_pre_routing_handler(
      [g, key = apiKey(g)](const httplib::Request& req, httplib::Response& res) {
        // Whoever asks learns only that we hold the secret: the proof covers their random
        // challenge and our port, and a challenge cannot be made to produce the key itself.
        const std::string challenge = req.get_header_value("X-App-Challenge");
        if (isChallenge(challenge)) {
          res.set_header("X-App-Proof", handOverProof(g, challenge));
        }
        // A missing header reads as empty, which never passes.
        if (guardAllows(g, req.get_header_value("Host"), req.path, req.get_header_value("X-App"),
                        req.get_header_value("X-App-Key"))) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content("forbidden\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  svr.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        std::string_view text = refusalText(res.status);
        if (!res.body.empty() || text.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));
  routes(svr, st, std::move(opts));
}

Holder probeHolder(int port, const std::string& secret) {
  auto c = localClient(port);
  const std::string challenge = base::randomHex(16);
  auto res = c.Get("/api/version", {{"X-App-Challenge", challenge}});
  if (!res || !base::sameSecret(res->get_header_value("X-App-Proof"),
                                handOverProof({port, secret}, challenge))) {
    return {};
  }
  Holder h;
  h.ours = true;
  res = c.Get("/api/version", {{"X-App-Key", apiKey({port, secret})}});
  if (!res || res->status != 200) return h;
  auto j = base::parseJson(res->body);
  const auto* v = base::member(j, "version");
  if (v && v->is_string()) h.version = v->get<std::string>();
  return h;
}

void quitOther(const Guard& holder) {
  auto c = localClient(holder.port);
  (void)c.Post("/api/quit", {{"X-App-Key", apiKey(holder)}}, "", "application/json");
}

std::string writeLauncher(const fs::path& dir, const Guard& g) {
  const std::string origin = "http://127.0.0.1" + hostPort(g.port);
  const std::string target = origin + "/#k=" + apiKey(g);
  // The file outlives the program that wrote it: before going to the page it asks the port
  // for the program's icon, and when nothing answers it says so in Spanish instead of leaving
  // the browser's own English error. It keeps asking, and reloads itself once Orvelo answers
  // (the new instance has rewritten it with its own key).
  const std::string html =
      "<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Orvelo</title>"
      "<style>body{font:16px/1.5 system-ui,sans-serif;background:#eef2f6;color:#222;margin:0}"
      "main{max-width:600px;margin:40px auto;background:#fff;border-radius:10px;padding:18px 22px;"
      "border-left:5px solid #9b1c1c}h1{color:#1b2a4a;font-size:20px;margin:0 0 8px}</style>"
      "</head><body>"
      "<main id=\"closed\" hidden><h1>Orvelo no se está ejecutando</h1>"
      "<p>Este archivo abre la página de Orvelo, pero Orvelo está cerrado.</p>"
      "<p>Ábrelo desde su icono o el menú de aplicaciones; esta página se abrirá sola en cuanto "
      "Orvelo responda.</p></main>"
      "<noscript><p><a href=\"" +
      target +
      "\">Abrir Orvelo</a></p></noscript>"
      "<script>\"use strict\";(function(){var tries=0;function probe(){var i=new Image();"
      "i.onload=function(){if(tries)location.reload();else location.replace(\"" +
      target +
      "\");};i.onerror=function(){tries++;document.getElementById(\"closed\").hidden=false;"
      "setTimeout(probe,3000);};i.src=\"" +
      origin +
      "/img/favicon.png?\"+Date.now();}probe();})();</script>"
      "</body></html>\n";
  const fs::path file = dir / "abrir.html";
  if (base::writeFileAtomic(file, html)) return "";
  std::error_code ec;
  const std::u8string generic = fs::absolute(file, ec).generic_u8string();
  std::string path(generic.begin(), generic.end());
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return "file://" + percentEncodePath(path);
}

int recordedPort(const fs::path& dir) {
  auto [text, err] = base::readFile(dir / "local.port");
  int port = 0;
  if (err) return 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || port <= 0 || port > 65535) return 0;
  (void)end;
  return port;
}

void recordPort(const fs::path& dir, int port) {
  base::ignoreError(base::writeFileAtomic(dir / "local.port", std::to_string(port)));
}

void watchIdle() {
  for (;;) {
    base::sleepFor(15s);
    const job::Activity a = job::activity();
    if (isIdle(a.running, a.lastPoll, base::now())) base::exitProcess();
  }
}

bool isIdle(bool running, base::TimePoint lastPoll, base::TimePoint now) {
  return !running && now - lastPoll > 120s;
}

int run(int argc, char** argv) {
  const base::Environment env = base::readEnvironment();
  bool updated = false, scheduled = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--actualizado") updated = true;
    if (std::string_view(argv[i]) == "--programada") scheduled = true;
  }

  const fs::path dir = store::appDir();
  // A folder another user made or can write may hold a key of his: neither it nor the
  // settings beside it are used, and the page says how to put it right.
  if (base::Error untrusted = store::TrustDataFolders()) {
    if (scheduled) base::exitProcess();
    serveUntrusted(untrusted.message(), !env.noBrowser && !updated);
  }
  std::string secret = loadOrCreateSecret(dir).value;
  // Without a stored secret this instance still keeps others out; only the hand-over
  // cannot recognise it.
  if (secret.empty()) secret = base::randomHex(32);

  // The shared port first, then this user's own; an instance there that cannot prove it
  // holds our secret is someone else's: it is neither told to quit nor shown.
  std::vector<int> ports{kPort};
  if (int own = recordedPort(dir); own > 0 && own != kPort) ports.push_back(own);
  auto svr = std::make_unique<LocalServer>();
  bool bound = false;
  auto waitForPort = [&](int port) {
    for (int i = 0; i < 20 && !bound; ++i) {
      base::sleepFor(250ms);
      bound = svr->bindLoopback(port);
    }
  };
  for (int port : ports) {
    if (svr->bindLoopback(port)) {
      bound = true;
      break;
    }
    Holder h = probeHolder(port, secret);
    if (!h.ours) {
      // Started by an update, the previous version is ending: it may have stopped answering
      // while it still holds the shared port, where the page open in the browser is.
      if (updated && port == kPort) waitForPort(port);
      if (bound) break;
      continue;
    }
    const Guard other{port, secret};
    const bool same = h.version == base::appVersion;
    if (scheduled && schedule::programadaStart(same ? schedule::Holder::SameVersion
                                                    : schedule::Holder::OtherVersion) ==
                         schedule::Start::AskToRun) {
      // The serving instance does the run; one already going there stands for this one.
      base::ignoreError(
          schedule::askToRun(port, {{"X-App", kMarker}, {"X-App-Key", apiKey(other)}}));
      base::exitProcess();
    }
    if (same) {
      openPage(dir, other);
      base::exitProcess();
    }
    quitOther(other);
    waitForPort(port);
    if (!bound) {
      if (!scheduled) openPage(dir, other);
      base::exitProcess();
    }
    break;
  }
  if (!bound && !svr->bindLoopback(0)) base::exitProcess();
  const Guard guard{svr->port(), secret};
  recordPort(dir, guard.port);
  const std::string launcher = writeLauncher(dir, guard);

  std::unique_ptr<store::Store> st = store::LoadStore();
  store::RemoveStaleTemporaries(*st);
  desk::startProcessDesk(
      dir, base::pathFromText(st->read([](const store::Config& c) { return c.Folder; })));
  job::resetIdleClock();
  std::thread(watchIdle).detach();
  std::thread(update::cleanupOldVersion).detach();
  std::thread(update::updateLoop, update::updateURL(env)).detach();
  if (!env.noBrowser && !updated && !scheduled && !launcher.empty()) base::openURL(launcher);

  RouteOptions opts;
  opts.portalBase = portal::portalBase(env);
  opts.manifestURL = update::updateURL(env);
  opts.scheduleHost = schedule::processHost(dir);
  // Started by the system's scheduler: serve without a browser, run, and let the idle
  // watchdog end the process after the job (a page opened meanwhile keeps it alive).
  if (scheduled) (void)job::startScheduledRun(*st, opts.portalBase);
  setupServer(*svr, *st, guard, std::move(opts));
  svr->serve();
  base::exitProcess();
}

}  // namespace orvelo::app
