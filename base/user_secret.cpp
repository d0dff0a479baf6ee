/*
 * Keeps a per-user key on disk as hexadecimal text and proves knowledge of it without sending it.
 * loadOrCreateSecret reuses a well-formed stored key or has randomHex make one, and secretProof
 * uses that text to authenticate a port and a challenge. sameSecret compares two such texts.
 */
#include "base/user_secret.hpp"

#include <sodium.h>

#include <system_error>

#include "base/file.hpp"

namespace orvelo::base {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSecretBytes = 32;

bool isSecret(std::string_view s) {
  if (s.size() != kSecretBytes * 2) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string hex(const unsigned char* p, size_t n) {
  // sodium_bin2hex also writes a terminating NUL, hence the extra byte, dropped again below.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

}  // namespace

std::string randomHex(size_t bytes) {
  // A repeated sodium_init returns 1, so only a negative result is a failure; callers see it as an
  // empty text.
  if (sodium_init() < 0) return "";
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

Result<std::string> loadOrCreateSecret(const fs::path& dataDir) {
  const fs::path file = dataDir / "local.key";
  // A read error and malformed content both fall through to a new key that replaces the file.
  if (auto [text, err] = readFile(file); !err && isSecret(text)) return {text, {}};
  std::string secret = randomHex(kSecretBytes);
  if (secret.empty()) return {"", Error("no se pudo generar la llave local")};
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  fs::permissions(dataDir, fs::perms::owner_all, ec);
  if (Error err = writeFileAtomic(file, secret))
    return {"", wrap("no se pudo guardar la llave local", err)};
  return {secret, {}};
}

std::string secretProof(std::string_view secret, int port, std::string_view challenge) {
  // Port 8080 and challenge "abc" give "orvelo-local|8080|abc".
  const std::string msg = "orvelo-local|" + std::to_string(port) + "|" + std::string(challenge);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(msg.data()),
                                msg.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return hex(mac, sizeof mac);
}

bool sameSecret(std::string_view a, std::string_view b) {
  // sodium_memcmp reads a.size() bytes from both sides, so the sizes must match first.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvelo::base
