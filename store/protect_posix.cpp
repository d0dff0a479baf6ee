// Without an operating-system service for it, passwords are sealed with a random key that
// only this user can read, kept apart from the settings file: a copy of config.json
// taken anywhere else is useless without it.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file.hpp"
#include "base/platform.hpp"
#include "store/protect.hpp"

namespace orvelo::store {

namespace fs = std::filesystem;
using base::Error;

namespace {

fs::path keyPath() { return protectionFolder() / std::string(kProtectionKeyFile); }

// The exact length matters because the cipher reads crypto_secretbox_KEYBYTES bytes whatever the
// string holds.
base::Result<std::string> readKey() {
  auto [key, err] = base::readFile(keyPath());
  if (err) return {{}, err};
  if (key.size() != crypto_secretbox_KEYBYTES) return {{}, Error("clave dañada")};
  return {key, {}};
}

// Creates the key on first use. Two processes may race here: the key is published with
// link(), which fails when another already published one, and then that one is used.
base::Result<std::string> keyForSealing() {
  // A key that exists but is damaged also gets past this line. link() will not replace it, so the
  // final readKey() reports the damage and the old file stays.
  if (auto r = readKey(); !r.err) return r;
  fs::path path = keyPath();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::permissions(path.parent_path(), fs::perms::owner_all, ec);
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  // The process number keeps two racing processes from writing into the same temporary file.
  std::string tmp = path.string() + ".tmp-" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {{}, Error(std::string("no se pudo crear la clave: ") + strerror(errno))};
  // The key must be complete and on disk before link() gives it its final name, so that no reader
  // finds half a key there.
  bool written =
      write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  close(fd);
  int linked = written ? link(tmp.c_str(), path.c_str()) : -1;
  // Saved now because unlink() may change errno.
  int linkErr = errno;
  unlink(tmp.c_str());
  if (!written) return {{}, Error("no se pudo escribir la clave")};
  if (linked != 0 && linkErr != EEXIST) {
    return {{}, Error(std::string("no se pudo guardar la clave: ") + strerror(linkErr))};
  }
  // Reads the published file instead of returning the local key, which is the wrong one if another
  // process won the race.
  return readKey();
}

// sodium_init() gives 0 the first time, 1 when already initialised and -1 on failure.
bool sodiumReady() { return sodium_init() >= 0; }

}  // namespace

fs::path protectionFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path dir = data && *data ? fs::path(data) : base::homeDir() / ".local" / "share";
  return dir / "Tandril";
}

base::Result<std::string> protect(std::string_view plain) {
  if (!sodiumReady()) return {{}, Error("no se pudo iniciar el cifrado")};
  auto [key, err] = keyForSealing();
  if (err) return {{}, err};
  // The layout is nonce, then authentication tag and ciphertext: 24 + 16 + 10 = 50 bytes for a
  // password of 10. unprotect() relies on this order.
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  return {out, {}};
}

base::Result<std::string> unprotect(std::string_view sealed) {
  if (!sodiumReady()) return {{}, Error("no se pudo iniciar el cifrado")};
  // Also keeps the two subtractions below from wrapping around, as sizes are unsigned. Exactly 40
  // bytes is valid and holds an empty text.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return {{}, Error("datos protegidos dañados")};
  }
  // Uses readKey() and not keyForSealing(): a newly made key could not open anything sealed
  // earlier.
  auto [key, err] = readKey();
  if (err) return {{}, err};
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  size_t boxLen = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(boxLen - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, boxLen, nonce,
                                      reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  // The tag did not match: the bytes were changed or were sealed with another key.
  if (rc != 0) return {{}, Error("la contraseña no se puede leer con la clave de este usuario")};
  return {plain, {}};
}

}  // namespace orvelo::store
