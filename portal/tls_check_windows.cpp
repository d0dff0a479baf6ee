// Schannel is asked to validate the server itself, and on Windows it does; but not every
// Windows-compatible system honours that (Wine's Schannel accepts any certificate), and a
// letter fetched from the wrong server is worse than none. So the certificate of every
// HTTPS connection is checked once more here, the way browsers on Windows check it: its
// chain through the system's certificate stores, then the SSL policy with the host name.
// clang-format off
#include "portal/tls_check.hpp"  // curl.h brings winsock2.h, which must come before windows.h
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <memory>
#include <string>
#include <string_view>

namespace orvelo::portal {

namespace {

struct UrlCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CertCleanup {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct ChainCleanup {
  void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

struct Target {
  bool https = false;
  std::wstring host;
};

// The scheme and host of the request about to go out (after redirects, the current hop).
Target target(CURL* h) {
  char* url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
  std::unique_ptr<CURLU, UrlCleanup> u(curl_url());
  Target t;
  if (!url || !u || curl_url_set(u.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return t;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    t.https = std::string_view(scheme) == "https";
    curl_free(scheme);
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view name(host);
    // An IPv6 address is written in brackets in a URL, not in a certificate.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    t.host.assign(name.begin(), name.end());  // a URL's host is ASCII (IDNA)
    curl_free(host);
  }
  return t;
}

bool trusted(PCCERT_CONTEXT cert, const std::wstring& host) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &raw)) {
    return false;
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCleanup> chain(raw);
  // The chain itself must be whole and sound, up to a trusted root: not every SSL policy
  // refuses a chain that stops short of one. Revocation is Schannel's to check.
  constexpr DWORD kRevocationNotChecked =
      CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if ((chain->TrustStatus.dwErrorStatus & ~kRevocationNotChecked) != CERT_TRUST_NO_ERROR) {
    return false;
  }
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) &&
         status.dwError == 0;
}

int checkServer(void* handle, char*, char*, int, int) {
  CURL* h = static_cast<CURL*>(handle);
  const Target t = target(h);
  if (!t.https) return CURL_PREREQFUNC_OK;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_SCHANNEL || !info->internals || t.host.empty()) {
    return CURL_PREREQFUNC_ABORT;
  }
  PCCERT_CONTEXT raw = nullptr;
  if (QueryContextAttributesW(static_cast<CtxtHandle*>(info->internals),
                              SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK ||
      !raw) {
    return CURL_PREREQFUNC_ABORT;
  }
  std::unique_ptr<const CERT_CONTEXT, CertCleanup> cert(raw);
  return trusted(cert.get(), t.host) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

void requireTrustedServer(CURL* h) {
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &checkServer);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, h);
}

}  // namespace orvelo::portal
