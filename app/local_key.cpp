/*
 * Keeps a random hex secret in a file, reusing it while it is well formed and replacing it
 * otherwise, and derives keyed answers from it so that holding the secret can be shown without
 * sending it.
 */
#include "app/local_key.hpp"

#include <system_error>

#include "base/file.hpp"
#include "base/secret.hpp"

namespace orvelo::app {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSecretBytes = 32;

// Exact length, lower case only: upper-case digits or a trailing newline (65 characters) make the
// key malformed.
bool isSecret(std::string_view s) {
  if (s.size() != kSecretBytes * 2) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> loadOrCreateSecret(const fs::path& dataDir) {
  const fs::path file = dataDir / "local.key";
  if (auto [text, err] = base::readFile(file); !err && isSecret(text)) return {text, {}};
  std::string secret = base::randomHex(kSecretBytes);
  if (secret.empty()) return {"", base::Error("no se pudo generar la llave local")};
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  fs::permissions(dataDir, fs::perms::owner_all, ec);
  if (base::Error err = base::writeFileAtomic(file, secret))
    return {"", base::wrap("no se pudo guardar la llave local", err)};
  return {secret, {}};
}

// The separators keep port and challenge apart: 80 with "1x" and 801 with "x" give different
// messages.
std::string secretProof(std::string_view secret, int port, std::string_view challenge) {
  return base::hmacHex(secret,
                       "orvelo-local|" + std::to_string(port) + "|" + std::string(challenge));
}

}  // namespace orvelo::app
