// The HTTP client both halves of the update share: one libcurl handle per request.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace orvelo::update {

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// A GET of `url` with a total time-out, redirects followed (http and https only), no
// cookie store and no proxy for loopback addresses. `errorBuffer` (CURL_ERROR_SIZE bytes)
// receives the failure's detail. Null when libcurl cannot make a handle.
CurlHandle newRequest(const std::string& url, long timeoutSeconds, char* errorBuffer);

// The text of a failed transfer: the detail libcurl wrote, else its generic text.
std::string curlErrorText(CURLcode rc, const char* errorBuffer);

}  // namespace orvelo::update
