/*
 * Runs an HTTP server on the loopback address that plays a notices portal for tests: login form,
 * session cookie, paged list, notice pages, and documents with faults on demand. Requests reach
 * Impl::handle, which logs them and then lets the hook, the planned failures, the session, the
 * login and the pages have their say, in that order. Settings, log and sessions are shared between
 * the server's workers and the test's own thread, so both sides take Impl::mu. The constructor
 * returns once the server accepts connections, and stop, which the destructor also calls, ends it
 * and joins its thread.
 */
#include "tests/support/fake_portal.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/text.hpp"
#include "tests/support/net/net.hpp"

namespace orvelo::testing {

namespace {

constexpr const char* kCookie = "FPSESSION";

// The -1 for anything but a hex digit is what lets formDecode tell an escape from a plain percent
// sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding byte by byte: "a+b%26c" becomes "a b&c", and %C3%B1 the two bytes of ñ. A
// percent sign without two hex digits after it is kept as it stands.
std::string formDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Adds to out without clearing it, so handle can read the query and then the body into one map. A
// name sent twice keeps both values in order, which loginAccepted relies on to refuse repeated
// fields.
void parseForm(const std::string& text, std::map<std::string, std::vector<std::string>>& out) {
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    size_t amp = text.find('&', pos);
    // The last pair ends at the end of the text, which puts pos one past it and ends the loop.
    // "a=1&&b" gives a the value 1 and b an empty one; the empty piece between is skipped.
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Decoding comes after the splitting, so an escaped & or = stays part of its name or value.
      std::string name = formDecode(pair.substr(0, eq));
      std::string value = eq == std::string::npos ? "" : formDecode(pair.substr(eq + 1));
      out[name].push_back(value);
    }
    pos = amp + 1;
  }
}

// DD/MM/YYYY (or D/M/YYYY) as YYYY-MM-DD, so that notices sort by date.
std::string sortKey(const std::string& date) {
  int d = 0, m = 0, y = 0;
  // Zero-padded fields make text order the same as date order: 7/3/2025 gives 2025-03-07. Text
  // without three numbers gives an empty key, which lands after the dated notices in the
  // newest-first list.
  if (std::sscanf(date.c_str(), "%d/%d/%d", &d, &m, &y) != 3) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string randomToken() {
  static std::mt19937_64 rng(std::random_device{}());
  static std::mutex mu;
  // The generator is shared by every portal in the process, while Impl::mu belongs to one portal,
  // so it needs a lock of its own.
  std::lock_guard lock(mu);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

// A missing name and an empty value both give an empty text; callers that must tell them apart
// look in the form itself.
std::string first(const std::map<std::string, std::vector<std::string>>& form,
                  const std::string& name) {
  auto it = form.find(name);
  return it == form.end() || it->second.empty() ? "" : it->second.front();
}

int intParam(const std::map<std::string, std::vector<std::string>>& form, const std::string& name,
             int fallback) {
  std::string v = first(form, name);
  // Digits only: a minus sign, a blank or a missing value gives the fallback, so with the
  // fallbacks used here the result is not negative.
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(c); })) {
    return fallback;
  }
  return std::stoi(v);
}

// The path part of `action` resolved against the login page's path (both are simple here).
std::string actionPath(const std::string& loginPath, const std::string& action) {
  if (action.empty()) return loginPath;
  // The query is dropped because handle compares the result with a request path, which carries
  // none.
  std::string a = action.substr(0, action.find('?'));
  if (a.empty()) return loginPath;  // a query alone posts back to the login page
  if (a.front() == '/') return a;
  // Keeps everything up to the last slash: with the login page at /app/acceso, the action "entrar"
  // gives /app/entrar.
  std::string dir = loginPath.substr(0, loginPath.rfind('/') + 1);
  return dir + a;
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Header names do not depend on case. The lengths are compared first because std::equal, given
    // only the start of the second text, would read past a shorter name.
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return "";
}

// State behind the portal. Once the server runs, config, hook, log, sessions, faultsServed and
// logins are touched only with mu held. The methods declared here take no lock themselves: handle
// holds it while it calls them.
struct FakePortal::Impl {
  struct Session {
    std::string token;  // the login form's hidden token
    std::string user;   // signed in as, empty when not signed in
    int used = 0;       // requests since sign-in
  };

  mutable std::mutex mu;
  FakePortalConfig config;
  Hook hook;
  std::vector<FakeRequest> log;
  // Keyed by the value of the session cookie.
  std::map<std::string, Session> sessions;
  // Faulty answers given so far, by notice id and document number counted from 1. The count is
  // shared by all sessions, so signing in again does not start it over.
  std::map<std::pair<std::string, size_t>, int> faultsServed;
  int logins = 0;

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopped{false};

  void handle(const httplib::Request& req, httplib::Response& res);
  void answer(httplib::Response& res, const FakeResponse& r);
  void redirect(httplib::Response& res, const std::string& to, int status = 302);
  const FakeAccount* account(const std::string& user) const;
  std::vector<const FakeNotice*> visibleNotices(const std::string& user) const;
  std::string listPage(const Session& s, const FakeRequest& r, int& status);
  std::string entityBlock(const std::string& user) const;
  bool loginAccepted(const Session& s, const FakeRequest& r) const;
  void serveDocument(Session& s, const FakeRequest& r, httplib::Response& res);
};

FakePortal::FakePortal(FakePortalConfig config, int port) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  // The server takes ownership of this pool. A kept-alive connection holds on to its worker, so 16
  // is also how many connections can be served at once.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  impl_->server.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this each answer waits for the
  // client's delayed acknowledgement.
  impl_->server.set_tcp_nodelay(true);
  // One handler takes any path for the four methods; choosing the page, or the 404, is left to
  // handle.
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(R"(.*)", h);
  impl_->server.Post(R"(.*)", h);
  impl_->server.Put(R"(.*)", h);
  impl_->server.Delete(R"(.*)", h);
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    // bind_to_port only says whether it worked, so failure becomes -1, the value bind_to_any_port
    // gives, and one check below covers both.
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // Thrown before the thread starts: the destructor does not run when a constructor throws, so a
  // thread already running would be left unjoined.
  if (impl_->port <= 0) throw std::runtime_error("fake portal: cannot listen");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the accept loop runs would be lost and the join would never return.
  while (!impl_->server.is_running()) std::this_thread::yield();
}

FakePortal::~FakePortal() { stop(); }

void FakePortal::stop() {
  // The first call does the work and later ones return at once, so a test may stop the portal
  // itself before the destructor does.
  if (impl_->stopped.exchange(true)) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakePortal::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakePortal::port() const { return impl_->port; }

void FakePortal::update(const std::function<void(FakePortalConfig&)>& change) {
  // The change runs with the lock held, so no request sees it half done. It must not call this
  // portal's other locking methods, since the mutex is not recursive and the thread would wait for
  // itself.
  std::lock_guard lock(impl_->mu);
  change(impl_->config);
}

void FakePortal::setHook(Hook hook) {
  std::lock_guard lock(impl_->mu);
  impl_->hook = std::move(hook);
}

// Hands out a copy, so the test can go through it while the server keeps logging.
std::vector<FakeRequest> FakePortal::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<FakeRequest> FakePortal::requestsTo(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<FakeRequest> out;
  for (const auto& r : impl_->log) {
    // The path has no query, so asking for "/notices" returns the requests for all pages of the
    // list.
    if (r.path == path) out.push_back(r);
  }
  return out;
}

int FakePortal::logins() const {
  std::lock_guard lock(impl_->mu);
  return impl_->logins;
}

void FakePortal::clearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

void FakePortal::expireSessions() {
  // A cookie from before is unknown afterwards, so its next request gets a fresh session that is
  // not signed in. The login count and the faults already served stay.
  std::lock_guard lock(impl_->mu);
  impl_->sessions.clear();
}

std::string FakePortal::loginPageHTML(const FakeLoginForm& form, const std::string& token,
                                      const std::string& message) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
      "<title>Portal SITI PLD/FT</title></head>\n<body>\n<header><h1>Portal SITI PLD/FT</h1>"
      "</header>\n";
  // With this on, the first form on the page is not the login form, and sending its q field along
  // makes loginAccepted refuse.
  if (form.searchFormFirst) {
    h += "<form action=\"buscar\" method=\"get\" class=\"busqueda\"><input type=\"text\" "
         "name=\"q\" placeholder=\"Buscar en el sitio\"><button type=\"submit\">Buscar</button>"
         "</form>\n";
  }
  if (!message.empty()) h += "<p class=\"error\">" + base::escapeHtml(message) + "</p>\n";
  h += "<form id=\"acceso\"";
  // An empty setting leaves the attribute out, which in HTML means GET for the method and the
  // page's own address for the action. Both work here, as handle reads the query too and
  // actionPath falls back to the login page.
  if (!form.method.empty()) h += " method=\"" + form.method + "\"";
  if (!form.action.empty()) h += " action=\"" + base::escapeHtml(form.action) + "\"";
  // Names and values here go together with the checks in loginAccepted, so change both at once. A
  // client reading this form also meets single-quoted attributes and a text field hidden by style
  // that still has to be sent.
  h += ">\n"
       "<input type=\"hidden\" name=\"csrf\" value=\"" +
       token +
       "\">\n"
       "<label for=\"u\">Usuario</label> <input id=\"u\" type=\"text\" name=\"usuario\" "
       "autocomplete=\"off\">\n"
       "<input type=\"text\" name=\"dominio\" value=\"cnbv\" style=\"display:none\">\n"
       "<label for=\"p\">Contrase&ntilde;a</label> <input id=\"p\" type='password' "
       "name='clave'>\n"
       "<input type=\"checkbox\" name=\"recordar\" value=\"si\" checked=\"checked\"> "
       "Recordar usuario\n"
       "<input type=\"checkbox\" name=\"aviso\" value=\"si\" checked> Acepto el aviso\n"
       "<input type=\"radio\" name=\"perfil\" value=\"entidad\" checked=\"checked\"> Entidad\n"
       "<input type=\"radio\" name=\"perfil\" value=\"persona\"> Persona\n"
       "<button name=\"accion\" value=\"entrar\">Entrar</button>\n"
       "<button name=\"accion\" value=\"cancelar\">Cancelar</button>\n"
       "<input type=\"reset\" name=\"limpiar\" value=\"Limpiar\">\n"
       "</form>\n</body></html>\n";
  return h;
}

void FakePortal::Impl::answer(httplib::Response& res, const FakeResponse& r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  res.set_content(r.body, r.contentType);
}

void FakePortal::Impl::redirect(httplib::Response& res, const std::string& to, int status) {
  res.status = status;
  res.set_header("Location", to);
  res.set_content("<html><body><a href=\"" + to + "\">Redirigiendo</a></body></html>",
                  "text/html; charset=utf-8");
}

// The pointer leads into config, so it is good only while mu is held; update may change the
// accounts afterwards. The same goes for the notices that visibleNotices returns.
const FakeAccount* FakePortal::Impl::account(const std::string& user) const {
  for (const auto& a : config.accounts) {
    if (a.user == user) return &a;
  }
  return nullptr;
}

std::vector<const FakeNotice*> FakePortal::Impl::visibleNotices(const std::string& user) const {
  std::vector<const FakeNotice*> out;
  for (const auto& n : config.notices) {
    // A notice that names no accounts is shown to everyone.
    if (n.accounts.empty() ||
        std::find(n.accounts.begin(), n.accounts.end(), user) != n.accounts.end()) {
      out.push_back(&n);
    }
  }
  // Newest first, and notices of the same day keep their order from the settings, so row numbers
  // stay the same from one page request to the next.
  std::stable_sort(out.begin(), out.end(), [](const FakeNotice* a, const FakeNotice* b) {
    return sortKey(a->date) > sortKey(b->date);
  });
  return out;
}

std::string FakePortal::Impl::entityBlock(const std::string& user) const {
  const FakeAccount* a = account(user);
  // An account without a casfim gets a greeting with no entity data, so a client cannot count on
  // finding any.
  if (!a || a->casfim.empty()) {
    return "<div class=\"entidad\"><p>Bienvenido</p></div>\n";
  }
  return "<div class=\"entidad\"><p><strong>CASFIM o n&uacute;mero de registro:</strong> "
         "<span class=\"valor\">" +
         base::escapeHtml(a->casfim) +
         "</span></p>\n<p><strong>Raz&oacute;n social:</strong> <span class=\"valor\">" +
         base::escapeHtml(a->razon) + "</span></p></div>\n";
}

// Builds the page for the rows asked for, counted from 1 with both ends included. It writes status
// only when the page is set to fail, so the caller starts it at 200.
std::string FakePortal::Impl::listPage(const Session& s, const FakeRequest& r, int& status) {
  auto notices = visibleNotices(s.user);
  // At least 1, since the page count below divides by it.
  const int size = std::max(1, config.pageSize);
  const int total = static_cast<int>(notices.size());
  // Rounds up: 5 notices at 2 a page give (5 + 1) / 2 = 3. No notices at all still count as one
  // page.
  const int pages = std::max(1, (total + size - 1) / size);
  // The key names the page in failingListPages, and its meaning follows the pager. With 10 rows a
  // page, the second page is 11 (its first row) when numbered and 2 (its page number) when
  // crawled; the first page is 0 in both.
  int firstRow = 1, lastRow = size, key = 0;
  if (config.pager == FakePager::None) {
    lastRow = total;
  } else if (config.pager == FakePager::CrawlOnly) {
    int page = intParam(r.form, "pagina", 1);
    firstRow = (page - 1) * size + 1;
    lastRow = page * size;
    key = page == 1 ? 0 : page;
  } else {
    int inf = intParam(r.form, "inf", 0), sup = intParam(r.form, "sup", 0);
    // Without inf, or with the inf=0 of the first page's link, the opening rows 1 to size stand.
    // inf=11 and sup=20 give rows 11 to 20, and a sup below inf gives the single row inf.
    if (inf > 0) {
      firstRow = inf;
      lastRow = std::max(inf, sup);
    }
    key = inf;
  }
  if (std::find(config.failingListPages.begin(), config.failingListPages.end(), key) !=
      config.failingListPages.end()) {
    status = 500;
    return "<html><body><h1>Error interno</h1></body></html>";
  }
  // Two of these links speak of notices but lead to no page, an anchor and a javascript address,
  // so a client that collects links has to pass over them.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>Avisos</title>"
      "</head>\n<body>\n<nav><a href=\"#contenido\">Ir a notices</a> <a "
      "href=\"javascript:verNotices()\">Ver notices</a> <a href=\"/salir\">Salir</a></nav>\n";
  h += entityBlock(s.user);
  h += "<div id=\"contenido\" class=\"avisos\">\n";
  // Stops at the last notice, so a range past the end gives an empty list with status 200, not an
  // error.
  for (int row = firstRow; row <= lastRow && row <= total; ++row) {
    const FakeNotice& n = *notices[row - 1];
    h += "<div class=\"aviso\">";
    if (!n.title.empty()) h += "<h4 class=\"titulo\">" + base::escapeHtml(n.title) + "</h4>";
    if (n.dateOnList && !n.date.empty()) h += "<p>Publicado el " + n.date + "</p>";
    // Both links of a notice have the same address, so a client must not count it twice. A notice
    // without a title is linked as "Abrir" and has no heading.
    h += "<a href=\"notice?id=" + n.id + "\">" +
         base::escapeHtml(n.title.empty() ? "Abrir" : n.title) +
         "</a> | <a href=\"notice?id=" + n.id + "\" class=\"ver\">ver</a></div>\n";
  }
  h += "</div>\n<div class=\"paginador\">";
  if (config.pager == FakePager::Numbered) {
    for (int p = 1; p <= pages; ++p) {
      // The first page is addressed as 0 and 0, the same as the redirect after sign-in. With 10
      // rows a page, the second is inf=11 and sup=20.
      int inf = p == 1 ? 0 : (p - 1) * size + 1, sup = p == 1 ? 0 : p * size;
      h += " <a href=\"notices?inf=" + std::to_string(inf) + "&amp;sup=" + std::to_string(sup) +
           "\">" + std::to_string(p) + "</a>";
    }
  } else if (config.pager == FakePager::CrawlOnly) {
    // Gets the page back from its first row: row 11 with 10 rows a page gives 10 / 10 + 1 = 2.
    int page = (firstRow - 1) / size + 1;
    if (page > 1) {
      h += " <a href=\"notices?pagina=" + std::to_string(page - 1) + "\">Anterior</a>";
    }
    for (int p = 1; p <= pages; ++p) {
      h += " <a href=\"notices?pagina=" + std::to_string(p) + "\">" + std::to_string(p) + "</a>";
    }
    if (page < pages) {
      h += " <a href=\"notices?pagina=" + std::to_string(page + 1) + "\">Siguiente</a>";
    }
  }
  h += "</div>\n</body></html>\n";
  return h;
}

bool FakePortal::Impl::loginAccepted(const Session& s, const FakeRequest& r) const {
  if (config.rejectLogins) return false;
  const FakeAccount* a = account(first(r.form, "usuario"));
  auto values = [&](const std::string& n) {
    auto it = r.form.find(n);
    return it == r.form.end() ? std::vector<std::string>{} : it->second;
  };
  using V = std::vector<std::string>;
  // Comparing whole lists means a field must come exactly once; missing or repeated, it fails. The
  // token has to be the one of this session, so the form must be fetched and sent with the same
  // cookie. The test of a comes first because a user name with no account gives null.
  return a && values("clave") == V{a->password} && values("csrf") == V{s.token} &&
         values("dominio") == V{"cnbv"} && values("recordar") == V{"si"} &&
         values("perfil") == V{"entidad"} && values("accion") == V{"entrar"} &&
         !r.form.count("aviso") && !r.form.count("limpiar") && !r.form.count("q");
}

void FakePortal::Impl::serveDocument(Session& s, const FakeRequest& r, httplib::Response& res) {
  std::string id = first(r.form, "id");
  int doc = intParam(r.form, "doc", 0);
  const FakeDocument* d = nullptr;
  // Searching just the notices this user can see makes another account's document a 404, like one
  // that does not exist. Document numbers start at 1, so a missing or malformed one, read as 0,
  // finds nothing.
  for (const FakeNotice* n : visibleNotices(s.user)) {
    if (n->id == id && doc >= 1 && doc <= static_cast<int>(n->documents.size())) {
      d = &n->documents[doc - 1];
    }
  }
  if (!d) {
    answer(res, {404, "text/html", "<html><body>No encontrado</body></html>", {}});
    return;
  }
  FakeFault fault = d->fault;
  if (fault != FakeFault::None) {
    int& served = faultsServed[{id, static_cast<size_t>(doc)}];
    // With faultTimes at 2, the first two requests get the fault and the third gets the real
    // bytes. A negative value keeps the fault forever.
    if (d->faultTimes >= 0 && served >= d->faultTimes) {
      fault = FakeFault::None;
    } else {
      ++served;
    }
  }
  switch (fault) {
    case FakeFault::None:
      res.set_content(d->bytes, d->contentType);
      return;
    case FakeFault::CutShort: {
      // The provider runs after handle has returned and released mu, so it carries its own copy of
      // the bytes; d points into config, which a test may change meanwhile.
      auto bytes = std::make_shared<std::string>(d->bytes);
      res.set_content_provider(bytes->size(), d->contentType,
                               [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The header announces the full size but half of it is sent: of
                                 // 1000 bytes, 500 arrive, and the next call, at offset 500,
                                 // returns false and breaks the transfer off.
                                 size_t half = bytes->size() / 2;
                                 if (offset >= half) return false;
                                 sink.write(bytes->data() + offset, half - offset);
                                 return true;
                               });
      return;
    }
    case FakeFault::NoLength: {
      auto bytes = std::make_shared<std::string>(d->bytes);
      // All the bytes arrive, but chunked and without a Content-Length, so a client has no size to
      // check them against.
      res.set_chunked_content_provider(d->contentType, [bytes](size_t, httplib::DataSink& sink) {
        sink.write(bytes->data(), bytes->size());
        sink.done();
        return true;
      });
      return;
    }
    case FakeFault::HTMLPage:
      // Status 200 with a page in place of the document, so the status alone does not reveal the
      // failure.
      answer(res, {200,
                   "text/html; charset=utf-8",
                   "<html><body><p>El documento no est&aacute; disponible.</p></body></html>",
                   {}});
      return;
    case FakeFault::LoginPage:
      s.user.clear();  // the portal shows its login page when the session has ended
      // Media types ignore case, so a client that looks for "text/html" letter by letter would
      // miss this page.
      answer(res, {200,
                   "Text/HTML; charset=UTF-8",
                   FakePortal::loginPageHTML(config.loginForm, s.token, ""),
                   {}});
      return;
    case FakeFault::Status:
      answer(res, {d->faultStatus, "text/html", "<html><body>Error</body></html>", {}});
      return;
  }
}

void FakePortal::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  FakeRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.body = req.body;
  for (const auto& [k, v] : req.headers) {
    // The server library adds these four itself; leaving them out keeps the log to what the client
    // really sent.
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") {
      r.headers.emplace(k, v);
    }
  }
  if (size_t q = req.target.find('?'); q != std::string::npos) {
    parseForm(req.target.substr(q + 1), r.form);
  }
  // Body values come after those of the query, so for a name in both, first returns the one from
  // the query.
  if (req.method == "POST") parseForm(req.body, r.form);

  // Held until the answer is decided, so requests are handled one at a time despite the 16
  // workers. Parsing above touches nothing shared and needs no lock.
  std::lock_guard lock(mu);
  // Logged before an answer is chosen, so requests that the hook or a planned failure answers are
  // in the log as well.
  log.push_back(r);
  for (const auto& [k, v] : config.extraHeaders) res.set_header(k, v);
  // The hook runs with mu held, so it must not call this portal's locking methods. If it gives an
  // answer, nothing below happens; if it gives none, the request goes on as usual.
  if (hook) {
    if (auto answered = hook(r)) {
      answer(res, *answered);
      return;
    }
  }
  if (config.outageStatus) {
    answer(
        res,
        {config.outageStatus, "text/html", "<html><body>Servicio no disponible</body></html>", {}});
    return;
  }
  // Counts down, so 2 fails two requests and then answers normally, while outageStatus lasts until
  // a test sets it back to 0. Neither reaches the session code, so no cookie is set and no session
  // request is counted.
  if (config.failNext > 0) {
    --config.failNext;
    answer(
        res,
        {config.failStatus, "text/html", "<html><body>Servicio no disponible</body></html>", {}});
    return;
  }

  // The session cookie: a new one is set on whatever answer comes first, redirects included.
  std::string sid;
  std::string cookies = r.header("Cookie");
  std::string prefix = std::string(kCookie) + "=";
  if (size_t at = cookies.find(prefix); at != std::string::npos) {
    size_t end = cookies.find(';', at);
    // Takes the text up to the next semicolon, or the rest if there is none. In "a=1;
    // FPSESSION=abc; b=2" the name is at 5 and the semicolon at 18, so 18 - 5 - 10 = 3 characters
    // are taken: abc.
    sid = cookies.substr(at + prefix.size(),
                         end == std::string::npos ? end : end - at - prefix.size());
  }
  // An id that is missing, ended or was not issued here is replaced by a new one, not adopted.
  if (!sessions.count(sid)) {
    sid = randomToken();
    sessions[sid].token = randomToken();
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + sid + "; Path=/; HttpOnly");
  }
  Session& s = sessions[sid];
  if (!s.user.empty()) {
    ++s.used;
    // Counted before the check: with a limit of 3, three requests after sign-in are served and the
    // fourth finds the user signed out. The new token makes a form fetched earlier useless. A
    // limit of 0 means none.
    if (config.sessionRequests > 0 && s.used > config.sessionRequests) {
      s.user.clear();
      s.token = randomToken();
    }
  }
  const bool signedIn = !s.user.empty();
  const std::string loginPath = config.loginPath;
  const std::string submitPath = actionPath(loginPath, config.loginForm.action);

  // A sign-in is known by its password field, whatever the method. Without that field, the login
  // path shows the form and a separate submit path ends in the 404 below.
  if ((r.path == submitPath || r.path == loginPath) && r.form.count("clave")) {
    if (loginAccepted(s, r)) {
      std::string user = first(r.form, "usuario");
      // From here on s refers to an erased session and must not be used. The user was taken from
      // the request, and the fresh session gets a new id and token.
      sessions.erase(sid);
      sid = randomToken();
      Session& fresh = sessions[sid];
      fresh.token = randomToken();
      fresh.user = user;
      ++logins;
      // set_header adds a header and does not replace one. Without this, a client that came
      // without a valid cookie would get two, the first for the session just erased.
      res.headers.erase("Set-Cookie");
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + sid + "; Path=/; HttpOnly");
      // After a POST, 303 tells the client to fetch the list with GET.
      redirect(res, "/notices?inf=0&sup=0", r.method == "POST" ? 303 : 302);
    } else {
      // A refused sign-in is a 200 with the form again and a message. The session keeps its token,
      // so another try with the same one can succeed.
      answer(res, {200,
                   "text/html; charset=utf-8",
                   FakePortal::loginPageHTML(config.loginForm, s.token,
                                             "Usuario o contraseña incorrectos"),
                   {}});
    }
    return;
  }
  if (r.path == loginPath) {
    // With the login page at the root, a signed-in visitor is sent on to the list; at any other
    // path the form is shown even to them.
    if (loginPath == "/" && signedIn) {
      redirect(res, "/notices?inf=0&sup=0");
      return;
    }
    answer(res, {200,
                 "text/html; charset=utf-8",
                 FakePortal::loginPageHTML(config.loginForm, s.token, ""),
                 {}});
    return;
  }
  // Reached only when the login page is elsewhere, so this cannot redirect to itself.
  if (r.path == "/") {
    redirect(res, loginPath);
    return;
  }
  if (r.path == "/notices" || r.path == "/notice" || r.path == "/getPldFtAvisoById") {
    if (!signedIn) {
      // A lost session shows as a redirect to the login page, not as an error status.
      redirect(res, loginPath);
      return;
    }
    if (r.path == "/getPldFtAvisoById") {
      serveDocument(s, r, res);
      return;
    }
    if (r.path == "/notices") {
      int status = 200;
      std::string page = listPage(s, r, status);
      answer(res, {status, "text/html; charset=utf-8", page, {}});
      return;
    }
    std::string id = first(r.form, "id");
    for (const FakeNotice* n : visibleNotices(s.user)) {
      if (n->id != id) continue;
      std::string h = "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>" +
                      base::escapeHtml(n->title) + "</title></head>\n<body>\n" +
                      entityBlock(s.user) + "<h2>" + base::escapeHtml(n->title) + "</h2>\n";
      if (!n->date.empty()) h += "<p>Fecha de publicaci&oacute;n: " + n->date + "</p>\n";
      h += "<div class=\"documentos\">\n";
      for (size_t k = 0; k < n->documents.size(); ++k) {
        const FakeDocument& d = n->documents[k];
        // The number is k + 1 to match serveDocument, which counts from 1. The ampersand is
        // written as an entity: a client that does not decode it sends no doc field and gets a
        // 404.
        std::string href = "getPldFtAvisoById?id=" + n->id + "&amp;doc=" + std::to_string(k + 1);
        h += "<div class=\"documento\">";
        // A document without a name has neither label nor link text, just a picture. A named one
        // is linked twice at the same address.
        if (d.name.empty()) {
          h += "<a href=\"" + href + "\"><img src=\"pdf.png\" alt=\"\"></a>";
        } else {
          h += "<label>" + base::escapeHtml(d.name) + "</label> <a href=\"" + href +
               "\" title=\"Descargar documento\">Descargar</a> <a href=\"" + href +
               "\"><img src=\"pdf.png\" alt=\"\"></a>";
        }
        h += "</div>\n";
      }
      h += "</div>\n</body></html>\n";
      answer(res, {200, "text/html; charset=utf-8", h, {}});
      return;
    }
    answer(res, {404, "text/html", "<html><body>Aviso no encontrado</body></html>", {}});
    return;
  }
  answer(res, {404, "text/html", "<html><body>No encontrado</body></html>", {}});
}

std::string refusedBase() {
  int port = 1;
  // A port that was listened on and closed again has nobody behind it, so a connection is refused
  // at once and does not wait for a timeout. If no listener could be opened, port 1 is used.
  net::Socket s = net::listenLoopback(port);
  if (s == net::kNoSocket) port = 1;
  net::closeSocket(s);
  return "http://127.0.0.1:" + std::to_string(port);
}

// At least size bytes long, though rarely exactly: the ending adds the 7 bytes that pdfWithoutEOF
// leaves room for. Whole filler lines of 44 bytes make the length jump, so a size of 100 gives 45
// + 2 * 44 + 7 = 140.
std::string samplePDF(size_t size) {
  std::string s = pdfWithoutEOF(size);
  s += "\n%%EOF\n";
  return s;
}

std::string pdfWithoutEOF(size_t size) {
  // These 45 bytes are there whatever the size, so a smaller request still gets a whole header and
  // first object.
  std::string s = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
  while (s.size() + 7 < size) s += "% relleno de prueba para alcanzar el tamano\n";
  return s;
}

}  // namespace orvelo::testing
