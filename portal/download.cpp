#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "archive/archive.hpp"
#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/text.hpp"
#include "portal/client.hpp"
#include "portal/file_sync.hpp"
#include "portal/scrape.hpp"
#include "portal/stream_check.hpp"

namespace orvelo::portal {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSmallestComplete = 100;

base::Error systemError(int code) { return base::Error(std::strerror(code)); }

// One document transfer. What to do with the body is decided at its first bytes, when the
// final answer's status and type are known: refuse it, keep it in memory (an HTML page),
// or stream it into the temporary file.
struct Transfer {
  enum class Mode { Undecided, Refused, Page, File };

  CURL* h = nullptr;
  fs::path part;
  Mode mode = Mode::Undecided;
  long status = 0;
  std::string page;
  bool pageTooLarge = false;
  std::FILE* file = nullptr;
  curl_off_t written = 0;
  StreamCheck check;
  base::Error fileErr;

  void decide() {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    if (status >= 400) {
      mode = Mode::Refused;
    } else if (type && base::toLower(type).find("text/html") != std::string::npos) {
      mode = Mode::Page;
    } else if (curl_off_t announced = -1;
               curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
               announced > static_cast<curl_off_t>(kDocumentLimit)) {
      fileErr = errTooLarge;
      mode = Mode::Refused;
    } else {
      base::ignoreError(base::makeDirs(part.parent_path()));  // a failure shows when opening
      // Never through a link planted under the name, and by its UTF-16 name on Windows.
      auto [f, err] = base::createFresh(part);
      file = f;
      if (err) {
        fileErr = err;
        mode = Mode::Refused;
      } else {
        mode = Mode::File;
      }
    }
  }

  static size_t write(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    if (t->mode == Mode::Undecided) t->decide();
    switch (t->mode) {
      case Mode::Page:
        if (len > kPageLimit - t->page.size()) {
          t->pageTooLarge = true;
          return 0;
        }
        t->page.append(data, len);
        return len;
      case Mode::File:
        if (static_cast<uint64_t>(t->written) + len > kDocumentLimit) {
          t->fileErr = errTooLarge;
          return 0;
        }
        if (std::fwrite(data, 1, len, t->file) != len) {
          t->fileErr = systemError(errno);
          return 0;
        }
        t->written += static_cast<curl_off_t>(len);
        t->check.add(std::string_view(data, len));
        return len;
      default:
        return 0;
    }
  }

  // Closes the temporary file, first writing it out to the disk when it is to replace an
  // older copy: that copy must not give way to one that a power cut could still lose. A
  // new file needs no such care, since a lost or short one fails the completeness test
  // and is fetched again. False when that failed.
  bool finish(bool replacing) {
    if (!file) return true;
    bool ok = replacing ? syncFile(file) : std::fflush(file) == 0;
    if (!ok) fileErr = systemError(errno);
    abandon();
    return ok;
  }

  void abandon() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  ~Transfer() { abandon(); }
};

bool isArchive(std::string_view head) {
  auto starts = [&](std::string_view sig) { return head.substr(0, sig.size()) == sig; };
  return starts(archive::rar4Sig) || starts(archive::rar5Sig) || starts(archive::zipSig);
}

}  // namespace

bool pdfComplete(const fs::path& path) {
  // An ifstream opens by the path's own (UTF-16 on Windows) name, at any length.
  std::ifstream f(base::systemPath(path), std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  if (size < static_cast<std::streamoff>(kSmallestComplete) || !f.seekg(0)) return false;
  // A PDF is scanned in pieces for its end marker, so that a large document is never
  // held in memory; archives are read whole by their readers.
  std::string buf(1 << 20, '\0');
  size_t n = static_cast<size_t>(f.read(buf.data(), std::streamsize(buf.size())).gcount());
  std::string_view head(buf.data(), n);
  if (head.substr(0, 5) == "%PDF-") {
    std::string carry;
    bool found = false;
    for (;;) {
      std::string_view chunk(buf.data(), n);
      if ((carry + std::string(chunk.substr(0, 4))).find("%%EOF") != std::string::npos ||
          chunk.find("%%EOF") != std::string_view::npos) {
        found = true;
        break;
      }
      carry = std::string(chunk.substr(chunk.size() >= 4 ? chunk.size() - 4 : 0));
      if (n < buf.size()) break;
      n = static_cast<size_t>(f.read(buf.data(), std::streamsize(buf.size())).gcount());
      if (n == 0) break;
    }
    return found && !f.bad();
  }
  if (!isArchive(head)) return true;
  // Every entry is read back and checked against its CRC, none is kept: a document near
  // its size limit is never held in memory, and a damaged RAR 5 or compressed RAR 4 is not
  // taken for whole.
  return archive::checkArchive(path).ok();
}

void StreamCheck::add(std::string_view data) {
  if (head_.size() < 8) head_.append(data.substr(0, 8 - head_.size()));
  size_ += data.size();
  if (sawEOF_) return;
  if ((carry_ + std::string(data.substr(0, 4))).find("%%EOF") != std::string::npos ||
      data.find("%%EOF") != std::string_view::npos) {
    sawEOF_ = true;
    return;
  }
  if (data.size() >= 4) {
    carry_.assign(data.substr(data.size() - 4));
  } else {
    carry_.append(data);
    if (carry_.size() > 4) carry_.erase(0, carry_.size() - 4);
  }
}

bool StreamCheck::complete(const fs::path& file) const {
  if (size_ < kSmallestComplete) return false;
  std::string_view head = head_;
  if (head.substr(0, 5) == "%PDF-") return sawEOF_;
  return isArchive(head) ? pdfComplete(file) : true;
}

base::Error Portal::Download(const std::string& url, const fs::path& dest) {
  fs::path part = dest;
  part += ".part";
  for (int request = 0; request < 2; ++request) {
    HeaderList list;
    list.add(std::string("User-Agent: ") + kUserAgentShort);
    list.add("Accept:");
    Transfer t;
    t.h = client_->easy;
    t.part = part;
    client_->prepare(t.h, url, kSessionTimeoutMs, list.list);
    curl_easy_setopt(t.h, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(t.h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.h, CURLOPT_BUFFERSIZE, 256L * 1024);  // fewer, larger disk writes
    CURLcode rc = curl_easy_perform(t.h);
    if (t.mode == Transfer::Mode::Undecided && rc == CURLE_OK) t.decide();
    if (t.mode == Transfer::Mode::Undecided) {
      return base::Error(transferError(rc, client_->errors));
    }
    if (t.status >= 400) return base::Error(fmt::format("HTTP {}", t.status));
    if (t.mode == Transfer::Mode::Page) {
      if (t.pageTooLarge) return pageTooLarge(urlPath(url));
      if (rc != CURLE_OK) return base::Error(transferError(rc, client_->errors));
      if (request == 0 && Subject(t.page).contains(patterns().passwordRe)) {
        if (base::Error err = Login()) return err;
        continue;
      }
      return base::Error(std::string("el portal no devolvió un archivo"));
    }
    const bool replacing = base::kindOf(dest) != base::FolderEntry::Kind::other;
    if (t.fileErr || rc != CURLE_OK || !t.finish(replacing)) {
      base::Error err = t.fileErr ? t.fileErr : base::Error(transferError(rc, client_->errors));
      t.abandon();
      base::removeFile(part);
      return err;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(t.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const bool incomplete = (announced > 0 && t.written != announced) || !t.check.complete(part);
    // The new copy replaces the old one in one step, so a failed move leaves the old file.
    if (base::Error err = base::replaceFile(part, dest)) return err;
    return incomplete ? errIncomplete : base::Error();
  }
  return base::Error(std::string("el portal no devolvió un archivo"));
}

base::Error downloadRetry(Portal& p, const std::string& url, const fs::path& dest) {
  base::Error err;
  for (int attempt = 0; attempt < 3; ++attempt) {
    err = p.Download(url, dest);
    if (!err) return {};
    // A rejected sign-in, or a document that will be too large again, is not tried again.
    if (errorIs(err, errBadLogin) || errorIs(err, errTooLarge)) return err;
    if (attempt == 2 && errorIs(err, errIncomplete)) return err;
    base::sleepFor(std::chrono::seconds(2 + 3 * attempt));
  }
  return err;
}

}  // namespace orvelo::portal
