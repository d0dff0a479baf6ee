#include <sodium.h>

#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/system_text.hpp"
#include "base/text.hpp"
#include "update/http.hpp"
#include "update/update.hpp"

namespace orvelo::update {

namespace {

using base::Error;
namespace fs = std::filesystem;

constexpr const char* kNewName = "Orvelo.nuevo.exe";
constexpr const char* kOldName = "Orvelo.anterior.exe";
constexpr long kDownloadTimeoutSeconds = 600;
// The program is a few tens of megabytes; a download that grows past this is not it, and
// must not fill the disk for the ten minutes the download may take.
constexpr curl_off_t kDownloadLimit = curl_off_t{256} << 20;
const char* const kTooLarge =
    "la descarga se interrumpió: el archivo pasa de 256 MB, más de lo que puede pesar el programa";

// Records a failed installation for the page and hands the error back.
Error failUpdate(Error err) {
  base::MutexLock lock(updateMu);
  updState.Busy = false;
  updState.Error = err.message();
  return err;
}

std::string lastSystemError() {
  int e = errno;
  return e != 0 ? std::generic_category().message(e) : "error de escritura";
}

// The new executable arriving from the update server: the answer's status is judged when
// its headers are complete, then the body goes to disk and through SHA-256 together.
class Download {
 public:
  Download(fs::path file, fs::path folder) : file_(std::move(file)), folder_(std::move(folder)) {
    crypto_hash_sha256_init(&sha_);
  }

  // The outcome of the whole transfer; on success the file is complete and closed.
  Error run(const std::string& url) {
    char errorBuffer[CURL_ERROR_SIZE];
    CurlHandle h = newRequest(url, kDownloadTimeoutSeconds, errorBuffer);
    if (!h) return Error("no se pudo descargar la actualización: no se pudo iniciar la conexión");
    handle_ = h.get();
    curl_easy_setopt(handle_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Download::onHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Download::onBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    CURLcode rc = curl_easy_perform(handle_);
    if (failure_) return discard(failure_);
    if (rc != CURLE_OK) {
      std::string cause = curlErrorText(rc, errorBuffer);
      if (!answered_) return Error("no se pudo descargar la actualización: " + cause);
      return discard(Error("la descarga se interrumpió: " + cause));
    }
    if (!out_.is_open()) return Error("no se pudo descargar la actualización: respuesta vacía");
    errno = 0;
    out_.close();
    if (out_.fail()) return discard(Error("la descarga se interrumpió: " + lastSystemError()));
    return {};
  }

  // The digest of every byte written, as 64 lower-case hexadecimal characters.
  std::string hexDigest() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha_, digest);
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
  }

 private:
  static size_t onHeader(char* p, size_t size, size_t n, void* userdata) {
    auto* d = static_cast<Download*>(userdata);
    size_t len = size * n;
    std::string_view line(p, len);
    if (line.starts_with("HTTP/")) {
      d->hasLocation_ = false;
    } else if (line.size() >= 9 && base::equalFold(line.substr(0, 9), "location:")) {
      d->hasLocation_ = true;
    } else if (line == "\r\n" || line == "\n") {
      return d->headersEnded() ? len : 0;
    }
    return len;
  }

  // Called at the end of every response's headers; false stops the transfer.
  bool headersEnded() {
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    // Interim answers and the redirects the client follows are not the answer.
    if (code / 100 == 1) return true;
    if (code / 100 == 3 && code != 304 && hasLocation_) return true;
    answered_ = true;
    if (code != 200) {
      failure_ =
          Error("el sitio respondió " + std::to_string(code) + " al descargar la actualización");
      return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > kDownloadLimit) {
      failure_ = Error(std::string(kTooLarge));
      return false;
    }
    errno = 0;
    out_.open(file_, std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) {
      failure_ = Error("no se pudo guardar en " + base::pathText(folder_) +
                       " (¿carpeta protegida?): " + lastSystemError());
      return false;
    }
    created_ = true;
    return true;
  }

  static size_t onBody(char* p, size_t size, size_t n, void* userdata) {
    auto* d = static_cast<Download*>(userdata);
    size_t len = size * n;
    if (!d->out_.is_open()) return 0;
    if (d->written_ + static_cast<curl_off_t>(len) > kDownloadLimit) {
      d->failure_ = Error(std::string(kTooLarge));
      return 0;
    }
    d->written_ += static_cast<curl_off_t>(len);
    errno = 0;
    d->out_.write(p, static_cast<std::streamsize>(len));
    if (!d->out_) {
      d->failure_ = Error("la descarga se interrumpió: " + lastSystemError());
      return 0;
    }
    crypto_hash_sha256_update(&d->sha_, reinterpret_cast<const unsigned char*>(p), len);
    return len;
  }

  // Removes whatever part of the new file was written, also when closing it was what
  // failed; a file this download never opened is not its to remove.
  Error discard(Error err) {
    if (out_.is_open()) out_.close();
    if (created_) {
      std::error_code ec;
      fs::remove(file_, ec);
    }
    return err;
  }

  fs::path file_, folder_;
  CURL* handle_ = nullptr;
  std::ofstream out_;
  crypto_hash_sha256_state sha_;
  bool hasLocation_ = false;
  bool answered_ = false;
  bool created_ = false;
  curl_off_t written_ = 0;
  Error failure_;
};

Error renameFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec ? Error(base::systemErrorText(ec)) : Error();
}

}  // namespace

Installation processInstallation() {
  return {base::findExecutable, base::startDetached, base::exitProcess, renameFile};
}

Error applyUpdate() { return applyUpdate(processInstallation()); }

Error applyUpdate(const Installation& inst) {
  updateInfo info;
  {
    base::MutexLock lock(updateMu);
    if (!pendingUpdate || updState.Busy) return Error("no hay actualización disponible");
    updState.Busy = true;
    updState.Error.clear();
    info = *pendingUpdate;
  }
  if (sodium_init() < 0) return failUpdate(Error("no se pudo iniciar el cálculo del resumen"));

  auto [exe, exeErr] = inst.executable();
  if (exeErr) return failUpdate(exeErr);
  // The file to replace is the real one, not a link to it; an unresolvable link is
  // replaced as it stands.
  std::error_code ec;
  if (fs::path real = fs::canonical(exe, ec); !ec) exe = real;
  fs::path folder = exe.parent_path();
  fs::path newFile = folder / kNewName;
  fs::path oldFile = folder / kOldName;

  Download download(newFile, folder);
  if (Error err = download.run(info.Archivo)) return failUpdate(err);
  if (!base::equalFold(download.hexDigest(), info.SHA256)) {
    fs::remove(newFile, ec);
    return failUpdate(
        Error("el archivo descargado no coincide con la versión publicada; no se instaló"));
  }

  fs::permissions(newFile, fs::perms(0755), ec);
  fs::remove(oldFile, ec);
  if (Error err = inst.rename(exe, oldFile)) {
    fs::remove(newFile, ec);
    return failUpdate(base::wrap("no se pudo reemplazar el programa", err));
  }
  if (Error err = inst.rename(newFile, exe)) {
    base::ignoreError(inst.rename(oldFile, exe));
    return failUpdate(base::wrap("no se pudo reemplazar el programa", err));
  }
  if (Error err = inst.start(exe, {"--actualizado"}, folder)) {
    return failUpdate(
        Error::wrapping("se instaló, pero no se pudo abrir la versión nueva: ábrela manualmente (" +
                            base::errorText(err) + ")",
                        err));
  }
  // The answer to the page goes out while the new process starts and takes the port over.
  std::thread([exit = inst.exit] {
    base::sleepFor(std::chrono::milliseconds(800));
    exit();
  }).detach();
  return {};
}

void cleanupOldVersion() { cleanupOldVersionBeside(base::executablePath()); }

void cleanupOldVersionBeside(const fs::path& executable) {
  if (executable.empty()) return;
  // The copy the last swap left behind, and a download the end of the process cut short
  // (a complete one is never left under this name: it is moved into place at once).
  const fs::path leftovers[] = {executable.parent_path() / kOldName,
                                executable.parent_path() / kNewName};
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool done = true;
    for (const fs::path& file : leftovers) {
      std::error_code ec;
      // remove() reports a missing file as success with no error.
      fs::remove(file, ec);
      if (ec) done = false;
    }
    if (done) return;
    base::sleepFor(std::chrono::seconds(1));
  }
}

}  // namespace orvelo::update
