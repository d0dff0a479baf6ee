// The server's certificate, checked by the program itself where the system's TLS may not.
#pragma once

#include <curl/curl.h>

namespace orvelo::portal {

// What a refused certificate gives as the cause of a failed transfer.
inline constexpr const char* kUntrustedServer =
    "el certificado del servidor no es de confianza para ese nombre";

// Lets every request of `h` go out over HTTPS only when the server's certificate chains to
// a root the system trusts and names the host asked for; otherwise the transfer ends with
// CURLE_ABORTED_BY_CALLBACK before anything is sent.
void requireTrustedServer(CURL* h);

}  // namespace orvelo::portal
