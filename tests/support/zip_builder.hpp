// Workbooks made part by part, for what no spreadsheet program writes: the tests' hostile
// books and the benchmarks' large ones.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace orvelo::testing {

// A ZIP built in memory, each entry's data written piece by piece.
class Zip {
 public:
  // Stored: no entry compressed, as an OpenDocument file's first entry must be.
  explicit Zip(bool stored = false) {
    archive_write_set_format_zip(a_);
    archive_write_set_options(a_, stored ? "zip:compression=store" : "zip:compression=deflate");
    archive_write_open(a_, &out_, nullptr, append, nullptr);
  }
  ~Zip() { archive_write_free(a_); }
  // `piece(i)` gives the i-th piece of the entry, empty at its end; `size` is the whole
  // entry's, when known.
  void add(const std::string& name, const std::function<std::string(size_t)>& piece,
           int64_t size = -1) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    if (size >= 0) archive_entry_set_size(e, size);
    const bool ok = archive_write_header(a_, e) == ARCHIVE_OK;
    archive_entry_free(e);
    if (!ok) throw std::runtime_error("zip entry " + name + ": " + archive_error_string(a_));
    for (size_t i = 0;; ++i) {
      const std::string p = piece(i);
      if (p.empty()) break;
      archive_write_data(a_, p.data(), p.size());
    }
  }
  void add(const std::string& name, const std::string& text) {
    add(
        name, [&text](size_t i) { return i == 0 ? text : std::string(); },
        static_cast<int64_t>(text.size()));
  }
  std::string bytes() {
    archive_write_close(a_);
    return out_;
  }

 private:
  static la_ssize_t append(archive*, void* user, const void* data, size_t n) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
    return static_cast<la_ssize_t>(n);
  }
  archive* a_ = archive_write_new();
  std::string out_;
};

}  // namespace orvelo::testing
