// Reading an archive download back whole, to tell a complete one from a damaged one.
#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "archive/archive.hpp"
#include "archive/rar5.hpp"
#include "archive/walk.hpp"
#include "base/file.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

// Lets unique_ptr release the reader on each early return of the check below.
struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Takes every entry and forgets it.
class Discard : public EntrySink {
 public:
  base::Error begin(const std::string&) override { return {}; }
  base::Error write(std::string_view) override { return {}; }
  base::Error end() override { return {}; }
  void drop() override {}
};

std::string errorOf(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "error desconocido";
}

}  // namespace

// Unpacks everything through libarchive and throws the output away; an empty error means the end
// of the archive was reached with its headers and blocks readable.
base::Error checkRARDecompressed(std::string_view data) {
  std::unique_ptr<struct archive, ReaderFree> a(archive_read_new());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return base::Error("RAR ilegible: " + errorOf(a.get()));
  }
  Budget budget(data.size());
  while (true) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return {};
    // A header read with only a warning is still usable, so just the codes below ARCHIVE_WARN stop
    // the walk.
    if (r < ARCHIVE_WARN) return base::Error("RAR dañado: " + errorOf(a.get()));
    const char* raw = archive_entry_pathname(e);
    const std::string name = raw ? raw : "";
    if (archive_entry_is_encrypted(e)) return base::Error("RAR con contraseña");
    // A declared size can refuse the entry before any of it is unpacked. Headers may omit or
    // understate it, so take() below counts the bytes really produced.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
      if (base::Error err = budget.check(static_cast<uint64_t>(archive_entry_size(e)))) {
        return err;
      }
    }
    while (true) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rd = archive_read_data_block(a.get(), &buf, &size, &offset);
      if (rd == ARCHIVE_EOF) break;
      // Stricter than for headers: even a warning here counts as damage.
      if (rd != ARCHIVE_OK) {
        return base::Error("el archivo " + name +
                           " dentro del RAR está dañado: " + errorOf(a.get()));
      }
      if (base::Error err = budget.take(size)) return err;
    }
  }
}

base::Error checkArchive(const fs::path& path) {
  // Only the first bytes are read to decide, so a PDF is not loaded whole.
  const std::string kind = fileKind(path);
  if (kind != "rar" && kind != "zip") return {};
  auto [data, err] = base::readFile(path);
  if (err) return err;
  if (data.starts_with(rar4Sig)) {
    base::Error own = readRAR4Stored(data).err;
    // Only a compressed entry sends the archive to libarchive, which starts again from the
    // beginning; any other result of the stored reader is final.
    return errorIs(own, errRARCompressed) ? checkRARDecompressed(data) : own;
  }
  if (data.starts_with(rar5Sig)) {
    // Both passes are needed: the first compares stored files with their CRC, the second unpacks
    // the compressed ones, which the first skips.
    base::Error own = checkRAR5Stored(data);
    return own ? own : checkRARDecompressed(data);
  }
  if (data.starts_with(zipSig)) {
    Discard sink;
    return walkZip(data, sink);
  }
  return {};
}

}  // namespace orvelo::archive
