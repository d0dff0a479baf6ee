#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "portal/client.hpp"
#include "portal/mask.hpp"
#include "portal/scrape.hpp"
#include "portal/tls_check.hpp"

namespace orvelo::portal {

namespace {

constexpr const char* kDefaultBase = "https://websitipld.cnbv.gob.mx";
constexpr const char* kNoConnection =
    "No hay conexión con el portal de la CNBV. Revisa tu conexión a internet o intenta más "
    "tarde.";

// A page read into memory, up to kPageLimit bytes.
struct PageBody {
  std::string data;
  bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t n, void* out) {
  auto* body = static_cast<PageBody*>(out);
  if (size * n > kPageLimit - body->data.size()) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->data.append(data, size * n);
  return size * n;
}

size_t discardBody(char*, size_t size, size_t n, void*) { return size * n; }

// The proxy exclusions of the environment plus the loopback addresses, which are never
// reached through a proxy.
std::string noProxyList() {
  std::string list = "127.0.0.1,localhost,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list = std::string(v) + "," + list;
      break;
    }
  }
  return list;
}

// Bytes curl refuses in a URL (spaces, controls, non-ASCII) percent-encoded; links from
// pages may carry them in their query.
std::string wireURL(const std::string& url) {
  std::string out;
  appendPercentEncoded(out, url, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
  return out;
}

bool sameName(const std::string& a, const char* b) { return base::equalFold(a, b); }

}  // namespace

std::string portalBase(const base::Environment& env) {
  return env.cnbvBase.empty() ? kDefaultBase : env.cnbvBase;
}

base::Error pageTooLarge(const std::string& path) {
  return base::Error(fmt::format(
      "el portal envió una página de más de {} MB en {}; se dejó de leer", kPageLimit >> 20, path));
}

std::string transferError(CURLcode rc, const char* errors) {
  // No other callback of the portal's transfers ends one this way.
  if (rc == CURLE_ABORTED_BY_CALLBACK) return kUntrustedServer;
  return errors && *errors ? std::string(errors) : std::string(curl_easy_strerror(rc));
}

Client::Client() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  easy = curl_easy_init();
  setup(easy);
}

Client::~Client() {
  if (easy) curl_easy_cleanup(easy);
  if (share) curl_share_cleanup(share);
}

void Client::setup(CURL* h) {
  static const std::string noProxy = noProxyList();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  // The system's trusted roots: the distribution's bundle here, the certificate store on
  // Windows (where this option applies).
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  requireTrustedServer(h);
}

void Client::prepare(CURL* h, const std::string& url, long timeoutMs, curl_slist* headers) {
  // Only the options that change between requests are set here: resetting the handle
  // would drop its attachment to the cookie store.
  errors[0] = '\0';
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_URL, wireURL(url).c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 16L * 1024);
}

Portal::Portal() : client_(std::make_unique<Client>()) {}
Portal::~Portal() = default;
Portal::Portal(Portal&&) noexcept = default;
Portal& Portal::operator=(Portal&&) noexcept = default;

Portal NewPortal(std::string base, std::string user, std::string pass, std::string debugDir) {
  Portal p;
  while (!base.empty() && base.back() == '/') base.pop_back();
  p.Base = std::move(base);
  p.User = std::move(user);
  p.Pass = std::move(pass);
  p.DebugDir = std::move(debugDir);
  return p;
}

Page Portal::doRequest(Request req) {
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasAccept = false;
  for (auto& [name, value] : req.headers) {
    if (sameName(name, "User-Agent") || sameName(name, "Accept-Language")) continue;
    if (sameName(name, "Accept")) hasAccept = true;
    headers.emplace_back(name, value);
  }
  headers.emplace_back("User-Agent", kUserAgentFull);
  headers.emplace_back("Accept-Language", "es-MX,es;q=0.9");
  if (!hasAccept) {
    headers.emplace_back("Accept",
                         "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  }
  HeaderList list;
  for (const auto& [name, value] : headers) list.add(name + ": " + value);
  list.add("Expect:");

  CURL* h = client_->easy;
  client_->prepare(h, req.url, kSessionTimeoutMs, list.list);
  PageBody body;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (body.tooLarge) return {"", "", pageTooLarge(urlPath(req.url))};
  if (rc != CURLE_OK) {
    // A failure after the final answer began is a failed read of its body, passed on as
    // it is; anything earlier means the portal could not be reached.
    const bool answered = !body.data.empty() || (status > 0 && (status < 300 || status > 399));
    base::Error cause(transferError(rc, client_->errors));
    if (answered && rc != CURLE_TOO_MANY_REDIRECTS) return {"", "", cause};
    return {"", "", base::wrap("sin conexión con el portal", cause)};
  }
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  Page page{std::move(body.data), effective ? effective : req.url, {}};
  if (status >= 400) {
    page.err = base::Error(fmt::format("el portal respondió {} en {}", status, urlPath(req.url)));
  }
  return page;
}

Page Portal::get(const std::string& url) {
  Request r;
  r.url = url;
  return doRequest(std::move(r));
}

void Portal::debug(const std::string& name, const std::string& content) {
  if (DebugDir.empty()) return;
  namespace fs = std::filesystem;
  const fs::path dir = base::pathFromText(DebugDir);
  std::error_code ec;
  // A link in place of the folder would send the diagnostics wherever it points.
  if (fs::is_symlink(dir, ec)) return;
  fs::create_directories(dir, ec);
  if (ec) return;
  // What the portal showed of the account is for its owner alone: the folder and every file
  // in it are the owner's only (on Windows the user's profile already keeps others out), and
  // no form of the password reaches them. The file replaces an older one whole, so a link
  // planted under its name is replaced, never followed.
  fs::permissions(dir, fs::perms::owner_all, ec);
  base::ignoreError(base::writeFileAtomic(dir / name, maskSecret(content, Pass, kPasswordMask)));
}

std::string Portal::Down() {
  // A handle of its own with a shorter time-out, sharing the session's cookies.
  CURL* h = curl_easy_init();
  if (!h) return kNoConnection;
  client_->setup(h);
  HeaderList list;
  list.add(std::string("User-Agent: ") + kUserAgentShort);
  list.add("Accept:");
  CURLcode rc = CURLE_OK;
  long status = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) base::sleepFor(std::chrono::seconds(5));
    client_->prepare(h, Base + "/", kProbeTimeoutMs, list.list);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
    rc = curl_easy_perform(h);
    status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = rc == CURLE_OK || (status > 0 && (status < 300 || status > 399) &&
                                             rc != CURLE_TOO_MANY_REDIRECTS);
    if (!answered) status = 0;
    if (answered && status < 500) {
      curl_easy_cleanup(h);
      return "";
    }
  }
  curl_easy_cleanup(h);
  if (status != 0) {
    return fmt::format(
        "El portal de la CNBV no está respondiendo (error {} del servidor). No es un problema de "
        "Orvelo ni de tu cuenta: espera un rato e intenta de nuevo.",
        status);
  }
  // The cause the probe measured: a refused or silent server is the portal's, a name that
  // does not resolve is this computer's connection.
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return "El portal de la CNBV rechazó la conexión: su servidor no está atendiendo. No es un "
             "problema de Orvelo ni de tu cuenta: espera un rato e intenta de nuevo.";
    case CURLE_OPERATION_TIMEDOUT:
      return "El portal de la CNBV no respondió a tiempo, tampoco al segundo intento. Si otras "
             "páginas de internet abren bien, el problema es del portal: espera un rato e "
             "intenta de nuevo.";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "No se encontró la dirección del portal de la CNBV: este equipo parece no tener "
             "conexión a internet. Revisa tu conexión e intenta de nuevo.";
    default:
      return kNoConnection;
  }
}

}  // namespace orvelo::portal
