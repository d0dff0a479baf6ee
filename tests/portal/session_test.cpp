/*
 * Exercises the Portal beneath the sign-in: how it sends requests and follows redirects, which
 * errors it returns, how Down() probes the server and how debug() saves diagnostics. Tests read
 * the requests logged by a fake portal, or use an address that refuses connections or an endless
 * server for other failures. An HTTP error keeps the page's body and address, while a failed
 * connection or read leaves both empty. The probe's waits are taken from the clock's record and
 * compared as durations.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>

#include "tests/portal/endless_server.hpp"
#include "tests/portal/fixture.hpp"

namespace orvelo::portal {
namespace {

using namespace std::chrono_literals;
using testing::FakeRequest;
using testing::FakeResponse;

using Session = PortalTest;

TEST_F(Session, BaseLosesEveryTrailingSlashAndProbeAsksForOne) {
  testing::FakePortalConfig cfg;
  cfg.loginPath = "/";
  start(cfg);
  Portal p = NewPortal(fake->base() + "///", "u", "p", "");
  EXPECT_EQ(p.Base, fake->base());
  EXPECT_EQ(p.Casfim, "");
  EXPECT_EQ(p.Down(), "");
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/");
  // The probe sends a short User-Agent and no Accept, unlike get() and doRequest(), which add the
  // fuller browser headers checked in BrowserHeadersReplaceOrComplete.
  EXPECT_EQ(reqs[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  EXPECT_EQ(reqs[0].header("Accept"), "");
  EXPECT_TRUE(waits().empty());
}

TEST_F(Session, HttpErrorKeepsBodyAndNamesTheRequestedPath) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/notices") return html("<p>no hay</p>", 404);
    if (r.path == "/a") return FakeResponse{302, "text/html", "", {{"Location", "/b"}}};
    if (r.path == "/b") return html("<p>roto</p>", 500);
    return std::nullopt;
  });
  Portal p = session();
  Page page = p.get(p.Base + "/notices");
  EXPECT_EQ(page.err.message(), "el portal respondió 404 en /notices");
  EXPECT_EQ(page.body, "<p>no hay</p>");
  EXPECT_EQ(page.url, p.Base + "/notices");

  // The error names the path that was asked for, without its query, while url holds the address
  // that finally answered: /a in the one and /b in the other.
  page = p.get(p.Base + "/a?x=1");
  EXPECT_EQ(page.err.message(), "el portal respondió 500 en /a");
  EXPECT_EQ(page.url, p.Base + "/b");
  EXPECT_EQ(page.body, "<p>roto</p>");
}

TEST_F(Session, BrowserHeadersReplaceOrComplete) {
  start();
  Portal p = session();
  Request r;
  r.url = p.Base + "/x";
  // One request covers three rules: user-agent is replaced whatever its case, the caller's Accept
  // is kept, and the caller's Accept-Language is overwritten.
  r.headers = {{"user-agent", "curl"}, {"Accept", "application/json"}, {"Accept-Language", "en"}};
  ignoreError(p.doRequest(r).err);
  ignoreError(p.get(p.Base + "/y").err);
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/130.0 Safari/537.36");
  // Both spellings are counted because the logged names keep their case. A total of 1 shows that
  // the caller's header was replaced, not joined by a second one.
  EXPECT_EQ(reqs[0].headers.count("user-agent") + reqs[0].headers.count("User-Agent"), 1u);
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].header("Accept-Language"), "es-MX,es;q=0.9");
  EXPECT_EQ(reqs[1].header("Accept"),
            "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(reqs[1].header("Accept-Encoding"), "");
}

TEST_F(Session, RedirectsFollowedAsBrowsersDo) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // After a 303 the POST becomes a GET without a body, while a 307 repeats method and body. /end
    // echoes both, hence "GET:" and "POST:a=1" below.
    if (r.path == "/see") return FakeResponse{303, "text/html", "", {{"Location", "/end"}}};
    if (r.path == "/keep") return FakeResponse{307, "text/html", "", {{"Location", "/end"}}};
    if (r.path.rfind("/hop", 0) == 0) {
      int n = std::stoi(r.path.substr(4));
      if (n > 0) {
        return FakeResponse{302, "text/html", "", {{"Location", "/hop" + std::to_string(n - 1)}}};
      }
      return html("fin");
    }
    if (r.path == "/end") return html(r.method + ":" + r.body);
    return std::nullopt;
  });
  Portal p = session();
  Request post;
  post.method = "POST";
  post.url = p.Base + "/see";
  post.body = "a=1";
  post.headers = {{"X-Marca", "1"}};
  Page page = p.doRequest(post);
  EXPECT_EQ(page.body, "GET:");
  EXPECT_EQ(fake->requestsTo("/end").back().header("X-Marca"), "1");
  post.url = p.Base + "/keep";
  EXPECT_EQ(p.doRequest(post).body, "POST:a=1");

  // The number in the path is the count of redirects before /hop0 answers. Ten are followed; an
  // eleventh is reported like a lost connection, with no address, not as the last 302 received.
  EXPECT_EQ(p.get(p.Base + "/hop10").body, "fin");
  Page tooMany = p.get(p.Base + "/hop11");
  EXPECT_EQ(tooMany.err.message().rfind("sin conexión con el portal: ", 0), 0u)
      << tooMany.err.message();
  EXPECT_EQ(tooMany.url, "");
}

TEST_F(Session, CookiesSetOnRedirectsAreSentBack) {
  start();
  Portal p = session();
  ignoreError(p.get(p.Base + "/").err);  // "/" sets the session cookie and redirects
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // One get() makes two requests here. The cookie arrives with the redirect, so the first request
  // has none and the second must already carry it.
  EXPECT_EQ(reqs[0].header("Cookie"), "");
  EXPECT_EQ(reqs[1].target, "/login");
  EXPECT_NE(reqs[1].header("Cookie").find("FPSESSION="), std::string::npos);
  // A second session starts with an empty cookie store.
  Portal other = session();
  ignoreError(other.get(other.Base + "/login").err);
  EXPECT_EQ(fake->requests().back().header("Cookie"), "");
}

TEST_F(Session, TransportFailureIsWrapped) {
  Portal p = NewPortal(testing::refusedBase(), "u", "p", "");
  Page page = p.get(p.Base + "/");
  EXPECT_EQ(page.err.message().rfind("sin conexión con el portal: ", 0), 0u);
  EXPECT_EQ(page.body, "");
  EXPECT_EQ(page.url, "");
}

// A body cut short after the answer began is a failed read, passed on as it is.
TEST_F(Session, ReadFailureIsNotAConnectionFailure) {
  testing::FakePortalConfig cfg = oneAccount();
  testing::FakeDocument doc{"Oficio", testing::samplePDF(50000)};
  doc.fault = testing::FakeFault::CutShort;
  cfg.notices = {{"1", "Aviso", "1/1/2024", true, {doc}, {}}};
  start(cfg);
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  // The answer begins and then breaks off, so it is the read that failed. The message must not
  // blame the connection, and the part already received is dropped.
  Page page = p.get(p.Base + "/getPldFtAvisoById?id=1&doc=1");
  EXPECT_FALSE(page.err.ok());
  EXPECT_EQ(page.err.message().find("sin conexión"), std::string::npos) << page.err.message();
  EXPECT_EQ(page.body, "");
  EXPECT_EQ(page.url, "");
}

// A page is read into memory, so one that never ends is cut at 32 MB, where no page of the
// portal ever reaches.
TEST_F(Session, PagesAreReadUpTo32MB) {
  testing::EndlessServer server;
  Portal p = NewPortal(server.url(""), "u", "p", "");
  // The limit is 32 × 2^20 = 33,554,432 bytes and is itself allowed: a body of that size is
  // returned whole, and one byte more is refused.
  const size_t limit = size_t{32} << 20;
  Page whole = p.get(server.url("/exacto/" + std::to_string(limit)));
  EXPECT_TRUE(whole.err.ok()) << whole.err.message();
  EXPECT_EQ(whole.body.size(), limit);

  for (const std::string& path :
       {"/exacto/" + std::to_string(limit + 1), std::string("/sin-fin/html")}) {
    Page page = p.get(server.url(path));
    EXPECT_EQ(page.err.message(),
              "el portal envió una página de más de 32 MB en " + path + "; se dejó de leer");
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(page.url, "");
  }
  // sent() counts the endless body alone, since /exacto adds nothing to it. Some blocks can be
  // handed to the connection beyond what the session reads, so the bound leaves 32 MiB for them;
  // passing it would mean that reading had not stopped.
  EXPECT_LT(server.sent(), uint64_t{64} << 20);
}

TEST_F(Session, LoopbackIsNeverProxied) {
  // Both variables name an address that refuses connections, so the request below would fail if it
  // went through either of them.
  testing::EnvGuard proxy("http_proxy", testing::refusedBase());
  testing::EnvGuard all("ALL_PROXY", testing::refusedBase());
  start();
  Portal p = session();
  EXPECT_TRUE(p.get(p.Base + "/login").err.ok());
}

TEST_F(Session, DebugWritesOnlyInsideItsFolder) {
  // With no folder given, debug() writes nothing at all.
  Portal none = NewPortal("http://x", "u", "p", "");
  none.debug("a.html", "x");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "home"));

  Portal p = NewPortal("http://x", "u", "p", (dir.path() / "a" / "b").string());
  p.debug("a.html", "uno");
  p.debug("a.html", "dos");
  EXPECT_EQ(testing::slurp(dir.path() / "a" / "b" / "a.html"), "dos");
  testing::spit(dir.path() / "file", "");
  Portal blocked = NewPortal("http://x", "u", "p", (dir.path() / "file" / "sub").string());
  blocked.debug("a.html", "x");  // cannot be created: ignored
}

// Diagnostics hold what the portal showed of the account: nobody but its owner reads them,
// and a link planted among them never sends a write elsewhere.
TEST_F(Session, DiagnosticsAreTheOwnersAloneAndNeverFollowLinks) {
  namespace fs = std::filesystem;
  const fs::path diagDir = dir.path() / "cuenta" / "_diagnostico";
  Portal p = NewPortal("http://x", "u", "s3creta", diagDir.string());
  p.debug("1-login-pagina.html", "<input value=\"s3creta\">");
  EXPECT_EQ(fs::status(diagDir).permissions() & fs::perms::all, fs::perms::owner_all);
  // A folder left open by an earlier version is closed at the next save.
  fs::permissions(diagDir, fs::perms(0755));

  // The next saves meet a link to a file outside the folder and an old copy that others can read.
  // Writing in place would change victima.txt through the link and leave the copy at 0644, so both
  // names must end up as new private files.
  const fs::path victim = dir.path() / "victima.txt";
  testing::spit(victim, "de otro");
  fs::create_symlink(victim, diagDir / "3-login-respuesta.html");
  testing::spit(diagDir / "4-avisos.html", "copia vieja");
  fs::permissions(diagDir / "4-avisos.html", fs::perms(0644));
  p.debug("3-login-respuesta.html", "respuesta");
  p.debug("4-avisos.html", "avisos");

  EXPECT_EQ(testing::slurp(victim), "de otro");
  EXPECT_EQ(fs::status(diagDir).permissions() & fs::perms::all, fs::perms::owner_all);
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(diagDir)) {
    // symlink_status describes the entry itself. status would follow a link left in place and
    // report its target, so the link would pass for a regular file.
    const fs::file_status st = fs::symlink_status(e.path());
    EXPECT_EQ(st.type(), fs::file_type::regular) << e.path();
    EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << e.path();
    files[e.path().filename().string()] = testing::slurp(e.path());
  }
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {"1-login-pagina.html", "<input value=\"(contraseña)\">"},
                       {"3-login-respuesta.html", "respuesta"},
                       {"4-avisos.html", "avisos"}}));

  // The folder itself replaced by a link to another's folder: nothing is written there.
  const fs::path elsewhere = dir.path() / "ajena";
  fs::create_directories(elsewhere);
  // The permissions of a new folder depend on the umask, so they are recorded here. Comparing them
  // at the end shows that debug() did not tighten the link's target either.
  const fs::perms open = fs::status(elsewhere).permissions();
  const fs::path linked = dir.path() / "otra" / "_diagnostico";
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(elsewhere, linked);
  NewPortal("http://x", "u", "s3creta", linked.string()).debug("login.html", "x");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(fs::status(elsewhere).permissions(), open);
}

const char* const kServer503 =
    "El portal de la CNBV no está respondiendo (error 503 del servidor). No es un problema de "
    "Orvelo ni de tu cuenta: espera un rato e intenta de nuevo.";

TEST_F(Session, ProbeAnswersAfterOneOrTwoAttempts) {
  struct Case {
    int failNext;
    int status;
    std::string want;
    size_t requests;
  } cases[] = {
      {0, 503, "", 1},          // 200 at once
      {1, 503, "", 2},          // 503, then 200
      {2, 503, kServer503, 2},  // 503 twice
      {5, 404, "", 1},          // a 4xx is an answer
  };
  for (const Case& c : cases) {
    // The record of waits carries over from one case to the next, so each compares just what was
    // added after this mark.
    const size_t before = waits().size();
    start();
    fake->update([&](testing::FakePortalConfig& cfg) {
      cfg.failNext = c.failNext;
      cfg.failStatus = c.status;
    });
    Portal p = session();
    EXPECT_EQ(p.Down(), c.want) << c.failNext;
    EXPECT_EQ(fake->requestsTo("/").size(), c.requests);
    std::vector<base::milliseconds> expected;
    // A failed first attempt is followed by one more, 5 s later, and there is no third: two 503s
    // cost two requests and a single wait. The 404 ends the probe at once because the server did
    // answer.
    if (c.requests == 2) expected = {5s};
    auto all = waits();
    EXPECT_EQ(std::vector<base::milliseconds>(all.begin() + before, all.end()), expected);
  }
}

// Starts the fake portal on a port that refused the first attempt, during the wait.
class StartDuringWait : public base::Clock {
 public:
  // The object is the clock in use from here until its destructor, so it must be alive while
  // Down() runs.
  explicit StartDuringWait(std::function<void()> f) : f_(std::move(f)) { base::setClock(this); }
  ~StartDuringWait() override { base::setClock(nullptr); }
  base::TimePoint now() override { return {}; }
  // Does not really sleep: it records the wait and runs the callback, which places the change
  // between the first attempt and the second.
  void sleep(base::milliseconds d) override {
    waits.push_back(d);
    f_();
  }
  std::vector<base::milliseconds> waits;

 private:
  std::function<void()> f_;
};

TEST_F(Session, ProbeRefusedThenServerError) {
  std::string base = testing::refusedBase();
  int port = std::stoi(base.substr(base.rfind(':') + 1));
  // The fake opens on the very port that refused the first attempt, so the second one gets a 503.
  // That last attempt decides the message; two refusals would give the text in ProbeRefusedTwice.
  StartDuringWait clockThatStarts([&] {
    testing::FakePortalConfig c;
    c.outageStatus = 503;
    fake = std::make_unique<testing::FakePortal>(c, port);
  });
  Portal p = NewPortal(base, "u", "p", "");
  EXPECT_EQ(p.Down(), kServer503);
  EXPECT_EQ(clockThatStarts.waits, std::vector<base::milliseconds>{5s});
}

// A refused connection was measured: the portal's server, not the user's internet.
TEST_F(Session, ProbeRefusedTwice) {
  Portal p = NewPortal(testing::refusedBase(), "u", "p", "");
  EXPECT_EQ(p.Down(),
            "El portal de la CNBV rechazó la conexión: su servidor no está atendiendo. No es un "
            "problema de Orvelo ni de tu cuenta: espera un rato e intenta de nuevo.");
  EXPECT_EQ(waits(), std::vector<base::milliseconds>{5s});
}

TEST_F(Session, ProbeSharesTheSessionCookies) {
  start();
  Portal p = session();
  ignoreError(p.get(p.Base + "/login").err);
  EXPECT_EQ(p.Down(), "");
  // The last request logged is the probe's, and it carries the cookie that the get() before it
  // received, so probing stays within the same portal session.
  EXPECT_NE(fake->requests().back().header("Cookie").find("FPSESSION="), std::string::npos);
}

TEST(PortalBase, DefaultOrEnvironment) {
  base::Environment env;
  EXPECT_EQ(portalBase(env), "https://websitipld.cnbv.gob.mx");
  // A base set in the environment is returned as it stands, with its plain http and its port, in
  // place of the default address.
  env.cnbvBase = "http://127.0.0.1:9";
  EXPECT_EQ(portalBase(env), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace orvelo::portal
