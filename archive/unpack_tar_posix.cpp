// Fallback extraction with libarchive in process, with the same guards the system's tar
// applies by default: no ".." components, no absolute names, nothing written through a
// symbolic link.
#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.hpp"
#include "archive/unpack_tar.hpp"
#include "archive/utf8_names.hpp"
#include "archive/walk.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

std::string errorOf(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "error desconocido";
}

// The entry's name relative to the destination: leading roots and drive letters are
// dropped, as tar does, because the destination is prefixed to it.
std::string relativeName(std::string name) {
  while (true) {
    if (!name.empty() && name[0] == '/') {
      name.erase(0, 1);
    } else if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) &&
               name[1] == ':') {
      name.erase(0, 2);
    } else {
      return name;
    }
  }
}

}  // namespace

base::Result<std::vector<fs::path>> unpackWithTar(const fs::path& archive,
                                                  const fs::path& destination) {
  Utf8Names utf8Names;
  std::error_code ec;
  fs::create_directories(destination, ec);
  // Every component of the prefix is checked for symbolic links, so it must hold none of
  // its own: resolve them once here.
  fs::path root = fs::weakly_canonical(fs::absolute(destination, ec), ec);
  if (ec) root = destination;

  std::vector<std::string> problems;
  // A file whose size is unknown gives no ratio limit, only the total one.
  Budget budget(fs::file_size(archive, ec));
  base::Error tooLarge;
  std::unique_ptr<struct archive, ReaderFree> in(archive_read_new());
  archive_read_support_format_all(in.get());
  archive_read_support_filter_all(in.get());
  std::unique_ptr<struct archive, WriterFree> out(archive_write_disk_new());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);

  if (archive_read_open_filename(in.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    problems.push_back(errorOf(in.get()));
  } else {
    while (true) {
      struct archive_entry* e = nullptr;
      int r = archive_read_next_header(in.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        problems.push_back(errorOf(in.get()));
        if (r == ARCHIVE_FATAL) break;
        continue;
      }
      const char* utf8 = archive_entry_pathname_utf8(e);
      const char* raw = archive_entry_pathname(e);
      const std::string shown = utf8 ? utf8 : raw ? raw : "";
      const std::string name = relativeName(shown);
      const auto type = archive_entry_filetype(e);
      // Links are not letters, and one left in the folder could make a later reader open
      // a file elsewhere; special files even less so.
      if (name.empty() || archive_entry_hardlink(e) != nullptr ||
          (type != AE_IFREG && type != AE_IFDIR)) {
        continue;
      }
      const std::string full = root.string() + "/" + name;
      archive_entry_copy_pathname(e, full.c_str());
      if (archive_write_header(out.get(), e) < ARCHIVE_WARN) {
        problems.push_back(shown + ": " + errorOf(out.get()));
        continue;
      }
      bool damaged = false, fatal = false;
      if (type == AE_IFREG) {
        while (true) {
          const void* buf = nullptr;
          size_t size = 0;
          la_int64_t offset = 0;
          r = archive_read_data_block(in.get(), &buf, &size, &offset);
          if (r == ARCHIVE_EOF) break;
          if (r != ARCHIVE_OK) {
            problems.push_back(shown + ": " + errorOf(in.get()));
            damaged = true;
            fatal = r == ARCHIVE_FATAL;
            break;
          }
          if (base::Error err = budget.take(size)) {
            problems.push_back(shown + ": " + err.message());
            tooLarge = err;
            damaged = fatal = true;
            break;
          }
          if (archive_write_data_block(out.get(), buf, size, offset) < ARCHIVE_OK) {
            problems.push_back(shown + ": " + errorOf(out.get()));
            damaged = true;
            break;
          }
        }
      }
      if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN && !damaged) {
        problems.push_back(shown + ": " + errorOf(out.get()));
      }
      // A file cut short or failing its check must not stay behind looking whole.
      if (damaged) fs::remove(fs::path(full), ec);
      if (fatal) break;
    }
  }

  base::Result<std::vector<fs::path>> result{collectPDFs(destination), {}};
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
    result.err = tooLarge ? base::Error::wrapping("no se pudo descomprimir: " + text, tooLarge)
                          : base::Error("no se pudo descomprimir: " + text);
  }
  return result;
}

}  // namespace orvelo::archive
