#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "archive/archive.hpp"
#include "archive/utf8_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

std::string libarchiveText(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "error desconocido";
}

// The name as stored: UTF-8-flagged names through libarchive's UTF-8 form, other names as
// their raw bytes (which have no valid UTF-8 form when they are not UTF-8).
std::string storedName(struct archive_entry* e) {
  if (const char* utf8 = archive_entry_pathname_utf8(e)) return utf8;
  if (const char* raw = archive_entry_pathname(e)) return raw;
  return "";
}

// A start for the buffer of an entry, trusting its declared size only as far as the
// archive could hold it, so that a forged size cannot ask for all memory up front.
size_t reserveFor(struct archive_entry* e, size_t archiveSize) {
  if (!archive_entry_size_is_set(e) || archive_entry_size(e) <= 0) return 0;
  auto declared = static_cast<uint64_t>(archive_entry_size(e));
  return static_cast<size_t>(std::min<uint64_t>(declared, uint64_t{archiveSize} * 8));
}

}  // namespace

Entries readZip(std::string_view data) {
  Utf8Names utf8Names;
  Entries out;
  Reader a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    out.err = base::Error("ZIP ilegible: " + libarchiveText(a.get()));
    return out;
  }
  while (true) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      out.err = base::Error("ZIP ilegible: " + libarchiveText(a.get()));
      return out;
    }
    std::string name = storedName(e);
    if (archive_entry_filetype(e) == AE_IFDIR || name.ends_with('/')) continue;

    auto body = std::make_shared<std::string>();
    body->reserve(reserveFor(e, data.size()));
    while (true) {
      constexpr size_t kChunk = 1 << 16;
      const size_t have = body->size();
      body->resize(have + kChunk);
      la_ssize_t n = archive_read_data(a.get(), body->data() + have, kChunk);
      if (n < 0) {
        out.err = base::Error("el archivo " + name +
                              " dentro del ZIP no se pudo leer: " + libarchiveText(a.get()));
        return out;
      }
      body->resize(have + static_cast<size_t>(n));
      if (n == 0) break;
    }
    body->shrink_to_fit();
    std::string_view view(*body);
    out.value.push_back({std::move(name), view, std::move(body)});
  }
  return out;
}

namespace {

bool isPDFName(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && base::toLower(name.substr(dot)) == ".pdf";
}

void walkPDFs(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> children;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    children.emplace_back(base::pathText(it->path().filename()), it->path());
  }
  if (ec) return;
  std::sort(children.begin(), children.end());
  for (const auto& [name, child] : children) {
    auto st = fs::symlink_status(child, ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      walkPDFs(child, out);
    } else if (isPDFName(name)) {
      out.push_back(child);
    }
  }
}

}  // namespace

std::vector<fs::path> collectPDFs(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  auto st = fs::symlink_status(root, ec);
  if (ec) return out;
  if (fs::is_directory(st)) {
    walkPDFs(root, out);
  } else if (isPDFName(base::pathText(root.filename()))) {
    out.push_back(root);
  }
  return out;
}

}  // namespace orvelo::archive
