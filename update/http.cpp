#include "update/http.hpp"

#include <mutex>

namespace orvelo::update {

CurlHandle newRequest(const std::string& url, long timeoutSeconds, char* errorBuffer) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle h(curl_easy_init());
  if (!h) return h;
  errorBuffer[0] = '\0';
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
  // A manifest or download address is only ever a web address; nothing it says may make
  // the client read local files or speak other protocols.
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // libcurl would send loopback requests through a configured proxy; a local update
  // server must be reached directly.
  curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  return h;
}

std::string curlErrorText(CURLcode rc, const char* errorBuffer) {
  if (errorBuffer[0] != '\0') return errorBuffer;
  return curl_easy_strerror(rc);
}

}  // namespace orvelo::update
