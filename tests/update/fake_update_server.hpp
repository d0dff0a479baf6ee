// The makers' side of an update, played on the loopback: a signing key pair of the test's
// own and an HTTP server that publishes manifests and executables.
#pragma once

#include <httplib.h>
#include <sodium.h>

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "update/update.hpp"

namespace orvelo::testing {

// Each instance makes its own key pair, so a signature from one does not verify under the public
// key of another.
class SigningKey {
 public:
  SigningKey() {
    // sodium_init returns 1 when the library is already set up, so a second SigningKey in one
    // process is fine and only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(publicKey_.data(), secret_);
  }
  const update::PublicKey& publicKey() const { return publicKey_; }

  // The Base64 signature of `message` (raw bytes, `extra` bytes appended or removed from
  // the 64-byte signature when asked).
  std::string sign(const std::string& message, int extra = 0) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_);
    // With extra = 1 the signature has 65 bytes and with -1 it has 63, both still valid Base64. A
    // value below -64 would wrap the unsigned size.
    if (extra > 0) sig.append(static_cast<size_t>(extra), 'x');
    if (extra < 0) sig.resize(sig.size() - static_cast<size_t>(-extra));
    // The macro counts the closing NUL: 64 signature bytes need 88 characters, so 89 are reserved.
    // The final resize drops the NUL, which would otherwise travel inside the string.
    std::string b64(sodium_base64_ENCODED_LEN(sig.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(sig.data()),
                      sig.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.size() - 1);
    return b64;
  }
  // The signature the makers publish for `version` and `digest`.
  std::string signUpdate(const std::string& version, const std::string& digest) const {
    // The signed text comes from the program's own UpdateMessage, so this side cannot drift from
    // the format the program builds.
    return sign(update::UpdateMessage(version, digest));
  }

 private:
  update::PublicKey publicKey_{};
  unsigned char secret_[crypto_sign_SECRETKEYBYTES];
};

// Gives 64 lower-case hex digits; the buffer has one byte more for the NUL that sodium_bin2hex
// writes.
inline std::string sha256Hex(const std::string& data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

// A manifest as the makers would write it, member by member.
inline std::string manifestJson(const update::updateInfo& m) {
  nlohmann::json j = {{"version", m.Version}, {"archivo", m.Archivo}, {"sha256", m.SHA256},
                      {"firma", m.Firma},     {"notas", m.Notas},     {"fecha", m.Fecha}};
  return j.dump();
}

class FakeUpdateServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  struct Seen {
    std::string path;
    std::map<std::string, std::string> params;
    std::string userAgent;
  };

  FakeUpdateServer() {
    // One catch-all route looks the path up on each request, so a test can add or replace handlers
    // while the server runs.
    svr_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard lock(mu_);
        // Recorded before the lookup, so requests that end in 404 are seen too.
        seen_.push_back(
            {req.path, {req.params.begin(), req.params.end()}, req.get_header_value("User-Agent")});
        auto it = handlers_.find(req.path);
        // The handler is copied out and run after the lock is released. One that blocks therefore
        // does not stop handle() or seen().
        if (it != handlers_.end()) h = it->second;
      }
      if (h) {
        h(req, res);
      } else {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
      }
    });
    // Binding happens before the thread starts, so the port is known and url() works as soon as
    // the constructor returns.
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // stop() only reaches a server whose accept loop has begun.
    while (!svr_.is_running()) std::this_thread::yield();
  }
  ~FakeUpdateServer() {
    // stop() makes the listening call return; joining first would wait forever.
    svr_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void handle(const std::string& path, Handler h) {
    std::lock_guard lock(mu_);
    handlers_[path] = std::move(h);
  }
  void serve(const std::string& path, int status, std::string body,
             std::string type = "application/json") {
    handle(path, [status, body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                          httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Seen> seen_;
};

// Empties the process-wide update state between tests.
inline void resetUpdateState() {
  // The state and the pending update are cleared under one lock.
  std::lock_guard lock(update::updateMu);
  update::updState = {};
  update::pendingUpdate.reset();
}

}  // namespace orvelo::testing
