// The portal client: one HTTP session of one account against the CNBV portal. It signs in
// the way a person would in a browser, lists the notices published since a date and
// streams their documents to disk, signing in again whenever the portal shows its login
// page because the session ended.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/env.hpp"
#include "base/error.hpp"
#include "base/progress.hpp"

namespace orvelo::portal {

// Rejected credentials (also an unreachable check page after sending the form). Comes
// back wrapped; recognise it with errorIs().
inline const base::Error errBadLogin{
    std::string("no se pudo iniciar sesión: revisa usuario y contraseña")};
// A document that arrived but failed the completeness test; the file is kept.
inline const base::Error errIncomplete{std::string("el archivo llegó incompleto")};

// The portal's address: CNBV_BASE when set and not empty, otherwise the public one.
std::string portalBase(const base::Environment& env);

// One document of a notice.
struct File {
  std::string URL;   // absolute
  std::string Name;  // display name, from which the job makes the file name
};

// One notice.
struct Notice {
  std::string ID;     // digits as written in the link, leading zeros kept
  std::string Title;  // "Aviso" when the list shows no heading
  std::string Date;   // YYYY-MM-DD, or empty
  std::string URL;    // absolute URL of the notice's page
  std::vector<File> Files;
};

// A request for doRequest: method, absolute URL, headers in order, body.
struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A fetched page: its body and the URL of the last request of the redirect chain, with
// the error of the fetch. An HTTP error status keeps body and URL beside the error.
struct Page {
  std::string body;
  std::string url;
  base::Error err;
};

struct Client;  // the session's HTTP client; lives in the implementation

class Portal {
 public:
  Portal();
  ~Portal();
  Portal(Portal&&) noexcept;
  Portal& operator=(Portal&&) noexcept;

  std::string Base;  // scheme and host (and any path prefix), no trailing "/"
  std::string User;
  std::string Pass;  // sent only in the login form, never written anywhere

 private:
  std::unique_ptr<Client> client_;  // with its own cookie store, created with the session

 public:
  std::string DebugDir;  // diagnostics folder; empty saves none
  std::string Casfim;
  std::string RazonSocial;

  // Signs in (or finds the session already signed in) and reads the entity's CASFIM and
  // legal name. An error wrapping errBadLogin means rejected credentials; others are
  // transport failures ("sin conexión con el portal: …"), HTTP errors ("el portal
  // respondió …") or "no encontré el formulario de acceso (se guardó diagnóstico)".
  base::Error Login();

  // The notices dated `since` (YYYY-MM-DD) or later, or undated, whose ID is not in
  // `known`, each with its documents, in ascending date order. `progress` receives a text
  // before every page fetch. An error (errBadLogin wrapped, or the failure of the first
  // list page or of any notice page) comes with no notices.
  base::Result<std::vector<Notice>> FindNotices(const std::string& since,
                                                const std::set<std::string>& known,
                                                const base::Progress& progress);

  // Streams one document to `dest` through "<dest>.part". Success: the whole document is
  // at `dest`. errIncomplete: it is at `dest` but failed the completeness test. Any other
  // error: no new file at `dest` (an older file there is left in place); among them "el
  // documento pasa de 512 MB…" for a document that grows (or is announced) past 512 MB, of
  // which nothing is kept.
  base::Error Download(const std::string& url, const std::filesystem::path& dest);

  // Empty when the portal answers; otherwise the message for the user (connection lost,
  // or the portal's server failing). Waits 5 s between its two attempts.
  std::string Down();

  // The one way pages are fetched: browser headers added, redirects followed, the body
  // read whole. Transport failures come wrapped as "sin conexión con el portal: …"; a
  // status of 400 or more gives "el portal respondió <status> en <path as requested>" with
  // the body and final URL kept. A body past 32 MB is not read on: "el portal envió una
  // página de más de 32 MB en <path>; se dejó de leer", with no body.
  Page doRequest(Request req);
  Page get(const std::string& url);
  // get that signs in again when the answer is the login page, then fetches once more.
  Page getAuth(const std::string& url);
  // Saves `content` as `name` inside DebugDir, every form of the password masked, readable
  // by the owner only; failures are ignored.
  void debug(const std::string& name, const std::string& content);
  // Reads Casfim and RazonSocial from a page; values not found stay as they were.
  void parseEntity(const std::string& html);
};

// A session for one account: trailing "/" removed from `base`, an empty cookie store, no
// network or disk touched.
Portal NewPortal(std::string base, std::string user, std::string pass, std::string debugDir);

// «Probar cuenta»: one sign-in, no diagnostics kept, nothing fetched after it.
struct Probe {
  std::string Casfim;       // as the portal showed it
  std::string RazonSocial;  // as the portal showed it
  base::Error err;          // the sign-in's failure
  std::string down;         // the portal's outage sentence, when that is why it failed
};
Probe probeSignIn(const std::string& portalBase, const std::string& user, const std::string& pass);

// Download with up to three attempts, waiting 2, 5 and 8 s after failed ones. Returns at
// once an error wrapping errBadLogin, and a document too large; errIncomplete only after
// the third incomplete copy, which stays at `dest`.
base::Error downloadRetry(Portal& p, const std::string& url, const std::filesystem::path& dest);

// True when the file looks whole: a PDF with "%%EOF", a RAR 4 or ZIP archive that reads
// back, anything else of at least 100 bytes.
bool pdfComplete(const std::filesystem::path& path);

}  // namespace orvelo::portal
