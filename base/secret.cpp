/*
 * Turns random bytes and HMAC-SHA256 digests from libsodium into hexadecimal text through one
 * shared helper, and compares two texts.
 */
#include "base/secret.hpp"

#include <sodium.h>

namespace orvelo::base {

namespace {

std::string hex(const unsigned char* p, size_t n) {
  // One char beyond the digits, because sodium_bin2hex also writes a closing NUL, which pop_back
  // drops.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

}  // namespace

std::string randomHex(size_t bytes) {
  // A repeated call returns 1, so only a negative value is a failure.
  if (sodium_init() < 0) return "";
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string hmacHex(std::string_view key, std::string_view message) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return hex(mac, sizeof mac);
}

bool sameSecret(std::string_view a, std::string_view b) {
  // The sizes go first, so sodium_memcmp never reads past the shorter text.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvelo::base
