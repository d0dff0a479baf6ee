// A stand-in for the CNBV portal on 127.0.0.1, for tests and the demo. It behaves the way the
// real portal is known to behave: "/" redirects to the login page and sets a session cookie
// on the redirect; the login page shows a search form before the login form, with a hidden
// token, checkboxes, radios, named buttons and a relative action; after sign-in the notice
// list lives under "/notices?inf=..&sup=..", each notice under "/notice?id=N" and each
// document under "/getPldFtAvisoById?id=N&doc=K". Sessions end after a set number of
// requests; named fault switches make outages, cut-short files, HTML instead of a file and
// the like happen on purpose.
//
// Everything is configured through FakePortalConfig, before or while the server runs
// (update() takes the lock the server uses). Requests are recorded for assertions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvelo::testing {

struct FakeAccount {
  std::string user;
  std::string password;
  std::string casfim;  // shown in the entity block after sign-in; empty shows no CASFIM
  std::string razon;   // legal name shown in the entity block
};

// What goes wrong with one document, and how many times (-1: every time).
enum class FakeFault {
  None,
  CutShort,   // announces the full length, sends half, closes the connection
  HTMLPage,   // answers an HTML page that is not a login page
  LoginPage,  // answers the login page (as if the session had ended)
  Status,     // answers `faultStatus` with a short HTML body
  NoLength,   // sends the bytes without Content-Length (chunked)
};

struct FakeDocument {
  std::string name;  // the label shown next to the link; empty shows no label
  std::string bytes;
  std::string contentType = "application/pdf";
  FakeFault fault = FakeFault::None;
  int faultTimes = -1;    // how many requests suffer the fault; -1 for all
  int faultStatus = 500;  // for FakeFault::Status
};

struct FakeNotice {
  std::string id;          // digits, as written in the links (leading zeros kept)
  std::string title;       // heading above the link on the list page; empty writes no heading
  std::string date;        // DD/MM/YYYY or D/M/YYYY; empty writes no date
  bool dateOnList = true;  // false: the list page shows no date, only the notice page does
  std::vector<FakeDocument> documents;
  std::vector<std::string> accounts;  // users who see it; empty: every account
};

enum class FakePager {
  Numbered,   // links "notices?inf=11&amp;sup=20" for every page
  CrawlOnly,  // only "notices?pagina=N" links (previous, next and numbers)
  None,       // everything on the first page, no links
};

// The login form the portal shows. The defaults are the portal's own form; tests change
// them to check how the client fills other forms.
struct FakeLoginForm {
  std::string method = "post";         // empty writes no method attribute
  std::string action = "auth/entrar";  // relative to /login; empty writes no action
  bool searchFormFirst = true;         // a search form without password field before it
};

struct FakePortalConfig {
  std::vector<FakeAccount> accounts;
  std::vector<FakeNotice> notices;  // any order; the list shows them newest first
  int pageSize = 10;
  FakePager pager = FakePager::Numbered;
  FakeLoginForm loginForm;
  // The path that shows the login form: "/login" (the default, "/" redirects there) or "/"
  // (the form is on the front page and "/login" answers 404).
  std::string loginPath = "/login";
  // A session ends after this many requests made with it after sign-in; 0 never.
  int sessionRequests = 0;
  // Every request is answered with this status (an outage); 0 for none.
  int outageStatus = 0;
  // The next this many requests are answered with `outageStatus`-like `failStatus`, then
  // the portal recovers.
  int failNext = 0;
  int failStatus = 503;
  // List pages (by their first row, 0 for the first page; by page number in crawl mode)
  // that answer 500.
  std::vector<int> failingListPages;
  // Every login is refused, whatever the credentials.
  bool rejectLogins = false;
  // Extra headers on every answer.
  std::map<std::string, std::string> extraHeaders;
};

// A recorded request.
struct FakeRequest {
  std::string method;
  std::string path;                                      // without query
  std::string target;                                    // path and query as sent
  std::multimap<std::string, std::string> headers;       // names as sent
  std::map<std::string, std::vector<std::string>> form;  // query or form body, decoded
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
};

// A whole answer, for routes tests install themselves.
struct FakeResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::multimap<std::string, std::string> headers;
};

class FakePortal {
 public:
  // Listens on 127.0.0.1 at `port` (0: an ephemeral one) until destroyed.
  explicit FakePortal(FakePortalConfig config = {}, int port = 0);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base() const;
  int port() const;

  // Changes the configuration under the server's lock.
  void update(const std::function<void(FakePortalConfig&)>& change);

  // A route of the test's own, tried before the portal's: return an answer to take over
  // the request, nothing to let the portal answer.
  using Hook = std::function<std::optional<FakeResponse>(const FakeRequest&)>;
  void setHook(Hook hook);

  // Every request so far, in order, and how many sign-ins succeeded.
  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requestsTo(const std::string& path) const;
  int logins() const;
  void clearRequests();

  // Ends every session, as the portal does when it restarts.
  void expireSessions();

  // Stops listening: later connections are refused.
  void stop();

  // The pages as the portal writes them, for tests that build variants.
  static std::string loginPageHTML(const FakeLoginForm& form, const std::string& token,
                                   const std::string& message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A base address on which nothing listens (connections are refused).
std::string refusedBase();

// Small documents that pass or fail the completeness test, for configuring notices.
std::string samplePDF(size_t size = 2048);  // "%PDF-" … "%%EOF", at least `size` bytes
std::string pdfWithoutEOF(size_t size = 2048);

}  // namespace orvelo::testing
