// The session's HTTP client on libcurl: one cookie store per session, shared with the
// outage probe's separate handle.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "portal/portal.hpp"

namespace orvelo::portal {

inline constexpr const char* kUserAgentFull =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0 Safari/537.36";
inline constexpr const char* kUserAgentShort = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

inline constexpr long kSessionTimeoutMs = 600'000;
inline constexpr long kProbeTimeoutMs = 30'000;

// The portal's pages are HTML of some hundred kilobytes, a list page with every notice on it
// a few megabytes; a page that grows past this is not one of them and is not read on.
inline constexpr size_t kPageLimit = size_t{32} << 20;
// Letters are scanned PDFs of a few megabytes, an archive of them some tens; a document past
// this is not one, and must not fill the disk.
inline constexpr uint64_t kDocumentLimit = uint64_t{512} << 20;

// A document that grows past kDocumentLimit, or announces that it will: it is not fetched
// again.
inline const base::Error errTooLarge{
    std::string("el documento pasa de 512 MB, más de lo que pesa cualquier oficio; se dejó de "
                "descargar")};

struct Client {
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Attaches `h` to the shared cookies and sets what every request has in common:
  // redirects the way browsers follow them (at most 10), HTTP and HTTPS only, proxies from
  // the environment but never for loopback, no compression asked for.
  void setup(CURL* h);
  // Readies `h` for one GET of `url` with the total time-out and `headers` as the extra
  // headers (a POST sets its body afterwards).
  void prepare(CURL* h, const std::string& url, long timeoutMs, curl_slist* headers);

  CURLSH* share = nullptr;
  CURL* easy = nullptr;  // the session's handle, reused so that connections are kept
  char errors[CURL_ERROR_SIZE] = {};
};

// RAII list of header lines.
struct HeaderList {
  curl_slist* list = nullptr;
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  ~HeaderList() { curl_slist_free_all(list); }
};

// The failure of a page over kPageLimit at `path` (as requested).
base::Error pageTooLarge(const std::string& path);

// The text of a failed transfer: curl's detailed message when it left one.
std::string transferError(CURLcode rc, const char* errors);

}  // namespace orvelo::portal
