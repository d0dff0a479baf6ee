// The server's certificate, checked by the program itself where the system's TLS may not.
#pragma once

#include <curl/curl.h>

namespace orvelo::portal {

// What a refused certificate gives as the cause of a failed transfer.
inline constexpr const char* kUntrustedServer =
    "el servidor no presentó un certificado de confianza para su nombre";

// Lets every request of `h` go out over HTTPS only when the server's certificate chains to
// a root the system trusts and names the host asked for; otherwise the transfer ends with
// CURLE_ABORTED_BY_CALLBACK before anything is sent.
void requireTrustedServer(CURL* h);

}  // namespace orvelo::portal
