// Pages the portal sends are masked before they are saved, so masking must take any bytes,
// and what it leaves must never spell the password as it is written or percent-encoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portal/mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how long the password is; it follows, then the page.
  const size_t secretSize = std::min<size_t>(data[0] % 24, size - 1);
  std::string_view secret(reinterpret_cast<const char*>(data) + 1, secretSize);
  std::string_view page(reinterpret_cast<const char*>(data) + 1 + secretSize,
                        size - 1 - secretSize);
  const std::string masked = orvelo::portal::maskSecret(page, secret, "\x01");
  if (!secret.empty() && secret.find('\x01') == std::string_view::npos &&
      masked.find(secret) != std::string::npos) {
    __builtin_trap();
  }
  std::string encoded;
  for (unsigned char c : secret) {
    static const char* hex = "0123456789abcdef";
    encoded += {'%', hex[c >> 4], hex[c & 15]};
  }
  if (!secret.empty() && orvelo::portal::maskSecret(encoded, secret, "\x01") != "\x01") {
    __builtin_trap();
  }
  return 0;
}
