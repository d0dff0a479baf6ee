/*
 * Polls a signed manifest and records whether a newer version of the program can be installed. A
 * check fetches the manifest, parses it, compares its version number with the running one and
 * verifies the Ed25519 signature before anything becomes pending. The network, parsing and
 * signature work runs without updateMu; the outcome is then stored in updState and pendingUpdate
 * under one lock, and applyUpdate later takes its own copy of the pending manifest. The page reads
 * the same state through getUpdateState and writeUpdateState.
 */
#include "update/update.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <sstream>

#include "base/clock.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "update/http.hpp"

#ifndef ORVELO_UPDATE_KEY_HEX
#define ORVELO_UPDATE_KEY_HEX "2864f8a80b706181812f26cef5d0a5b8b184824e1c860435fdfd721aedb4c593"
#endif

namespace orvelo::update {

namespace {

constexpr const char* kDefaultManifestURL =
    "https://actualizaciones.tandril.mx/orvelo/manifest.json";
constexpr size_t kManifestLimit = 65536;
constexpr long kManifestTimeoutSeconds = 20;
// Counted in characters of hexadecimal text, whereas kSignatureLength counts decoded bytes.
constexpr size_t kDigestLength = 64;
constexpr size_t kSignatureLength = 64;

constexpr unsigned char hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  // A throw reached during constant evaluation makes the expression non-constant, so the compiler
  // rejects it; the length check in keyFromHex works the same way.
  throw "the update key holds a character that is not hexadecimal";
}

constexpr PublicKey keyFromHex(std::string_view hex) {
  if (hex.size() != 2 * PublicKey().size()) throw "the update key is not 64 hexadecimal digits";
  PublicKey key{};
  for (size_t i = 0; i < key.size(); ++i) {
    // The first digit of a pair is the high half of the byte: "a7" gives 10 << 4 | 7 = 167.
    key[i] = static_cast<unsigned char>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
  }
  return key;
}

std::string checkedText(base::TimePoint t) {
  base::LocalTime lt = base::localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", lt.day, lt.month, lt.year, lt.hour,
                lt.minute);
  return buf;
}

// Why a manifest request failed, in the words the update card shows.
std::string transportFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no hay conexión con el servidor de actualizaciones (no se encontró su dirección)";
    case CURLE_COULDNT_CONNECT:
      return "no hay conexión con el servidor de actualizaciones (rechazó la conexión)";
    case CURLE_OPERATION_TIMEDOUT:
      return "no hay conexión con el servidor de actualizaciones (no respondió a tiempo)";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return "no se pudo comprobar la conexión segura con el servidor de actualizaciones";
    case CURLE_TOO_MANY_REDIRECTS:
      return "el servidor de actualizaciones redirigió demasiadas veces";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return "la conexión con el servidor de actualizaciones se cortó";
    default:
      return "no hay conexión con el servidor de actualizaciones";
  }
}

// The manifest body, at most kManifestLimit bytes of it; on a transport failure or a
// status other than 200, the reason instead.
base::Result<std::string> fetchManifest(const std::string& url) {
  // libcurl keeps a pointer to this buffer, so it is declared before the handle and outlives it.
  char errorBuffer[CURL_ERROR_SIZE];
  CurlHandle h = newRequest(url, kManifestTimeoutSeconds, errorBuffer);
  if (!h) {
    return {{}, base::Error(std::string("no se pudo preparar la consulta de actualizaciones"))};
  }
  struct Body {
    std::string data;
    bool limitReached = false;
  } body;
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs; for that it must capture nothing, so the body arrives through
  // userdata.
  auto onData = +[](char* p, size_t size, size_t n, void* userdata) -> size_t {
    auto* b = static_cast<Body*>(userdata);
    size_t len = size * n;
    // Cannot wrap below zero, because data never grows past the limit. With 65000 bytes held and
    // 1000 arriving, room is 536: those 536 are kept and the transfer stops. A body of exactly
    // 65536 bytes passes without setting limitReached.
    size_t room = kManifestLimit - b->data.size();
    if (len > room) {
      // Stopping the transfer here is how the read is limited; the bytes kept are decoded.
      b->data.append(p, room);
      // Returning less than len makes libcurl end with CURLE_WRITE_ERROR; this flag lets the code
      // below tell the deliberate stop from a real failure.
      b->limitReached = true;
      return 0;
    }
    b->data.append(p, len);
    return len;
  };
  std::string agent = std::string("Orvelo/") + base::appVersion;
  curl_easy_setopt(h.get(), CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(h.get());
  // Stays 0 when no response arrived, which keeps otherAnswer false and leaves the transport
  // reason to be reported.
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  const bool failed = rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.limitReached);
  // An answer other than 200 whose body was then cut still says what the server answered.
  const bool otherAnswer = status > 0 && status != 200 && status / 100 != 3;
  // A 404 whose body broke off is reported as 404. A redirect loop ends with a 3xx status and an
  // error code, so it gets the text from transportFailure instead.
  if (failed && !otherAnswer) return {{}, base::Error(transportFailure(rc))};
  if (status != 200) {
    return {{}, base::Error("el servidor de actualizaciones respondió " + std::to_string(status))};
  }
  return {std::move(body.data), {}};
}

// Decoded while compiling, so a malformed key fails the build rather than the start.
constexpr PublicKey kBuiltInKey = keyFromHex(ORVELO_UPDATE_KEY_HEX);

}  // namespace

base::Mutex updateMu;
updateState updState;
std::optional<updateInfo> pendingUpdate;

const PublicKey updatePublicKey = kBuiltInKey;

std::optional<updateInfo> readManifest(std::string_view body) {
  // Only the first JSON value counts; whatever follows it is never looked at.
  std::istringstream in(base::toValidUTF8(body));
  nlohmann::json j;
  try {
    in >> j;
  } catch (const nlohmann::json::exception&) {
    // A manifest cut at kManifestLimit ends up here if its first value was still incomplete.
    return std::nullopt;
  }
  updateInfo info;
  if (!j.is_object()) return std::nullopt;
  const std::pair<const char*, std::string*> fields[] = {
      {"version", &info.Version}, {"archivo", &info.Archivo}, {"sha256", &info.SHA256},
      {"firma", &info.Firma},     {"notas", &info.Notas},     {"fecha", &info.Fecha},
  };
  for (const auto& [name, field] : fields) {
    const nlohmann::json* m = base::member(j, name);
    // An absent member leaves its field empty rather than failing. An empty version counts as 0 in
    // versionNum, and an empty digest or signature cannot pass VerifyUpdate.
    if (m == nullptr) continue;
    if (!m->is_string()) return std::nullopt;
    *field = m->get<std::string>();
  }
  return info;
}

std::string updateURL(const base::Environment& env) {
  return env.updateURL.empty() ? kDefaultManifestURL : env.updateURL;
}

updateState getUpdateState() {
  // The returned copy is made before the lock is released, so a caller never sees a half-written
  // state.
  base::MutexLock lock(updateMu);
  return updState;
}

void writeUpdateState(base::JsonWriter& w, const updateState& s) {
  w.beginObject();
  w.key("available").value(s.Available);
  w.key("version").value(s.Version);
  w.key("notas").value(s.Notas);
  w.key("fecha").value(s.Fecha);
  w.key("busy").value(s.Busy);
  w.key("error").value(s.Error);
  w.key("checked").value(s.Checked);
  w.key("checkError").value(s.CheckError);
  w.endObject();
}

long long versionNum(std::string_view text) {
  std::string lower = base::toLower(text);
  std::string_view s = lower;
  // The "v" is dropped before trimming, so "V 12" gives 12 but " v12" gives 0: its "v" is no
  // longer at the front and fails the digit test. "1.2" also gives 0.
  if (s.starts_with('v')) s.remove_prefix(1);
  s = base::trimSpace(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > limit) return 0;
  }
  if (!negative) return static_cast<long long>(magnitude);
  // The lowest long long has no positive counterpart, so it is returned directly instead of being
  // negated.
  return magnitude == limit ? std::numeric_limits<long long>::min()
                            : -static_cast<long long>(magnitude);
}

// The "v" of a version stays in the message: "v12" and "12" are equal to versionNum but need
// different signatures. The download address is not part of the message; the signed digest is what
// ties the file to it, when applyUpdate compares the downloaded bytes.
std::string UpdateMessage(std::string_view version, std::string_view digest) {
  return "ORVELO-UPD|" + std::string(base::trimSpace(version)) + "|" +
         base::toLower(base::trimSpace(digest));
}

bool VerifyUpdate(std::string_view version, std::string_view digest, std::string_view signature,
                  const PublicKey& key) {
  if (sodium_init() < 0) return false;
  std::string_view text = base::trimSpace(signature);
  // Base64 decodes to fewer bytes than it has characters, so the text's own length is room enough.
  std::string sig(text.size(), '\0');
  size_t sigLen = 0;
  // Line breaks inside the Base64 text are skipped as the standard decoders do.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sig.data()), sig.size(), text.data(),
                        text.size(), "\r\n", &sigLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // The verify call takes no signature length and reads 64 bytes, so this test must come first.
  // The digest is measured untrimmed: white space around 64 digits makes it fail, although
  // UpdateMessage would trim it.
  if (sigLen != kSignatureLength || digest.size() != kDigestLength) return false;
  std::string message = UpdateMessage(version, digest);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

void checkUpdate(const std::string& manifestURL, const PublicKey& key) {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(base::now().time_since_epoch()).count();
  // The changing number gives each check its own address, so a cache does not answer with an older
  // manifest. manifestURL must not carry a query of its own.
  base::Result<std::string> body = fetchManifest(manifestURL + "?t=" + std::to_string(seconds));
  std::optional<updateInfo> info;
  if (!body.err) info = readManifest(body.value);
  // A failed check leaves everything as it was but the reason the page shows for it.
  if (!info) {
    std::string reason =
        body.err ? body.err.message() : "no se pudo leer el manifiesto de actualización";
    base::MutexLock lock(updateMu);
    updState.CheckError = std::move(reason);
    return;
  }
  const bool newer = versionNum(info->Version) > versionNum(base::appVersion);
  // The signature is examined only for a newer version, so an unsigned manifest naming the current
  // one still clears CheckError.
  const bool accepted = newer && VerifyUpdate(info->Version, info->SHA256, info->Firma, key);
  std::string checked = checkedText(base::now());
  base::MutexLock lock(updateMu);
  updState.Checked = checked;
  updState.CheckError =
      newer && !accepted ? "la firma del manifiesto de actualización no es válida" : "";
  // An update accepted by an earlier check stays pending and on display here, even when this
  // manifest's signature failed.
  if (!accepted) return;
  updState.Available = true;
  updState.Version = info->Version;
  updState.Notas = info->Notas;
  updState.Fecha = info->Fecha;
  // Moved last, since the lines above still read info. Sharing their lock keeps the version shown
  // and the one applyUpdate would install the same.
  pendingUpdate = std::move(*info);
}

void pollUpdates(const std::string& manifestURL, const PublicKey& key, int rounds) {
  base::sleepFor(std::chrono::seconds(5));
  // A negative count is never decremented, so it never reaches 0. A count of 2 checks twice and
  // also waits 6 h after the second check; 0 only waits the first 5 s.
  while (rounds != 0) {
    checkUpdate(manifestURL, key);
    base::sleepFor(std::chrono::hours(6));
    if (rounds > 0) --rounds;
  }
}

void updateLoop(std::string manifestURL) { pollUpdates(manifestURL, updatePublicKey, -1); }

}  // namespace orvelo::update
