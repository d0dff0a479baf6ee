/*
 * Turns a downloaded RAR or ZIP archive into separate files and the log rows that describe them.
 * finalizeArchive detects the kind, renames the archive and calls unpackArchive, which picks a
 * reader by signature. Stored RAR 4 entries and ZIP entries end in the same FolderSink, while
 * compressed RAR 4 and RAR 5 go to unpackWithTar. RAR 4 entries are views into the buffer
 * unpackArchive has read, so that buffer must outlive the writing. Errors travel beside the files
 * already obtained instead of replacing them.
 */
#include "archive/rar.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "archive/archive.hpp"
#include "archive/entry_name.hpp"
#include "archive/rar5.hpp"
#include "archive/unpack_tar.hpp"
#include "archive/walk.hpp"
#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

// Little-endian: bytes 34 12 give 0x1234. The cast through uint8_t matters where char is signed,
// since 0xF0 would otherwise spread ones over the upper bits. Callers check the range first.
uint32_t u16At(std::string_view d, size_t i) {
  return static_cast<uint8_t>(d[i]) | static_cast<uint32_t>(static_cast<uint8_t>(d[i + 1])) << 8;
}

uint32_t u32At(std::string_view d, size_t i) { return u16At(d, i) | u16At(d, i + 2) << 16; }

uint32_t crcOf(std::string_view d) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<z_size_t>(d.size())));
}

constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint32_t kSplitBefore = 0x01, kSplitAfter = 0x02, kEncrypted = 0x04;
constexpr uint32_t kDirectoryMask = 0xE0, kLargeSizes = 0x100, kUnicodeName = 0x200;
constexpr uint32_t kAddedSize = 0x8000;
constexpr uint8_t kStore = 0x30;

bool hasPrefix(std::string_view data, std::string_view sig) { return data.starts_with(sig); }

}  // namespace

std::string cp850(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    const char* mapped = "_";
    switch (b) {
      case 0x81:
        mapped = "ü";
        break;
      case 0x82:
        mapped = "é";
        break;
      case 0x84:
        mapped = "ä";
        break;
      case 0x85:
        mapped = "à";
        break;
      case 0x87:
        mapped = "ç";
        break;
      case 0x90:
        mapped = "É";
        break;
      case 0x9A:
        mapped = "Ü";
        break;
      case 0xA0:
        mapped = "á";
        break;
      case 0xA1:
        mapped = "í";
        break;
      case 0xA2:
        mapped = "ó";
        break;
      case 0xA3:
        mapped = "ú";
        break;
      case 0xA4:
        mapped = "ñ";
        break;
      case 0xA5:
        mapped = "Ñ";
        break;
      case 0xB5:
        mapped = "Á";
        break;
      case 0xD6:
        mapped = "Í";
        break;
      case 0xE0:
        mapped = "Ó";
        break;
      case 0xE9:
        mapped = "Ú";
        break;
      default:
        break;
    }
    out += mapped;
  }
  return out;
}

std::string decodeRarName(std::string_view field, bool unicode) {
  if (!unicode) return cp850(field);
  size_t zero = field.find('\0');
  if (zero == std::string_view::npos) return std::string(field);
  std::string_view oem = field.substr(0, zero);
  std::string_view enc = field.substr(zero + 1);
  if (enc.empty()) return cp850(oem);

  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(enc[i])); };
  auto oemAt = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(oem[i])); };
  std::u16string units;
  // This byte is the upper half of the characters that cases 1 and 3 build from a single byte.
  const uint32_t high = at(0);
  size_t p = 1;
  uint32_t flags = 0;
  int flagBits = 0;
  while (p < enc.size()) {
    if (flagBits == 0) {
      flags = at(p++);
      flagBits = 8;
    }
    // Each flag byte holds four two-bit operations, taken from the top: 0x1B is 00 01 10 11 and
    // runs cases 0, 1, 2 and 3 in turn. The shift after the switch brings the next pair up, and a
    // new flag byte is read once eight bits are spent.
    switch (flags >> 6) {
      case 0:
        if (p < enc.size()) units += static_cast<char16_t>(at(p++));
        break;
      case 1:
        if (p < enc.size()) units += static_cast<char16_t>(high << 8 | at(p++));
        // With high 0x04, the byte 0x10 becomes U+0410.
        break;
      case 2:
        if (p + 1 < enc.size()) {
          units += static_cast<char16_t>(at(p) | at(p + 1) << 8);
          p += 2;
        } else {
          p = enc.size();
        }
        break;
      default:
        if (p < enc.size()) {
          // A run copied from the OEM name, starting at the position the output has reached. The
          // low seven bits plus 2 give its length, and the top bit says that a correction byte
          // follows. For n = 0x83 and correction 1, five characters are taken, and an "a" (0x61)
          // becomes high << 8 | 0x62. The bound on oem.size() stops a run that claims more than
          // the name holds.
          uint32_t n = at(p++);
          if (n & 0x80) {
            if (p < enc.size()) {
              uint32_t correction = at(p++);
              for (uint32_t k = 0; k < (n & 0x7F) + 2 && units.size() < oem.size(); ++k) {
                units +=
                    static_cast<char16_t>(high << 8 | ((oemAt(units.size()) + correction) & 0xFF));
              }
            }
          } else {
            for (uint32_t k = 0; k < n + 2 && units.size() < oem.size(); ++k) {
              units += static_cast<char16_t>(oemAt(units.size()));
            }
          }
        }
        break;
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // An encoded part that holds just the high byte yields no characters, so the OEM name is used.
  if (units.empty()) return cp850(oem);

  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DCE6 gives 0x10000 + 0xF400 + 0xE6 = U+1F4E6. The extra
      // increment skips the second half.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    base::appendRune(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

Entries readRAR4Stored(std::string_view data) {
  Entries out;
  if (!hasPrefix(data, rar4Sig)) {
    out.err = base::Error("no es RAR 4");
    return out;
  }
  // Moves the entries read so far out together with the error, so its result has to be returned at
  // once: `out` is spent afterwards.
  auto fail = [&](std::string text) {
    out.err = base::Error(std::move(text));
    return std::move(out);
  };
  const size_t len = data.size();
  size_t pos = rar4Sig.size();
  while (true) {
    // Seven bytes is the smallest block header. The min is needed because a skipped block may have
    // carried `pos` past the end: with len 100 and pos 130 the plain subtraction would wrap
    // around. Data that runs out without an end block is accepted if at least one file was read.
    if (len - std::min(pos, len) < 7) {
      if (out.value.empty()) return fail("RAR vacío o dañado");
      return out;
    }
    const auto type = static_cast<uint8_t>(data[pos + 2]);
    const uint32_t flags = u16At(data, pos + 3);
    const size_t headSize = u16At(data, pos + 5);
    // A size below 7 could not cover the header's own fields, and a size of 0 with no data after
    // it would keep the loop on the same block.
    if (headSize < 7 || headSize > len - pos) return fail("RAR incompleto o dañado");
    std::string_view head = data.substr(pos, headSize);

    if (type == kFileBlock) {
      if (headSize < 32) return fail("encabezado RAR inválido");
      // Offsets count from the start of the block header; the fixed fields fill 32 bytes and the
      // name follows them.
      uint64_t packed = u32At(head, 7);
      uint64_t unpacked = u32At(head, 11);
      const uint32_t crc = u32At(head, 16);
      const auto method = static_cast<uint8_t>(head[25]);
      const size_t nameSize = u16At(head, 26);
      size_t nameStart = 32;
      if (flags & kLargeSizes) {
        if (headSize < 40) return fail("encabezado RAR inválido");
        // The upper halves of both sizes sit between the fixed fields and the name, which
        // therefore starts 8 bytes later. An upper half of 1 over a lower half of 0 means 4 GiB.
        packed |= static_cast<uint64_t>(u32At(head, 32)) << 32;
        unpacked |= static_cast<uint64_t>(u32At(head, 36)) << 32;
        nameStart = 40;
      }
      if (headSize < nameStart + nameSize) return fail("encabezado RAR inválido");
      std::string name = decodeRarName(head.substr(nameStart, nameSize), flags & kUnicodeName);
      // Measured against what is left, so that a 64-bit size cannot wrap around.
      const size_t dataStart = pos + headSize;
      if (packed > len - dataStart) return fail("RAR incompleto: falta parte del archivo");
      // A directory has all three bits of the mask set; other combinations belong to files, so
      // testing for a single bit would skip real files. A directory's data is still stepped over
      // below.
      if ((flags & kDirectoryMask) != kDirectoryMask) {
        if (flags & kEncrypted) return fail("RAR con contraseña");
        if (flags & (kSplitBefore | kSplitAfter)) return fail("RAR dividido en varias partes");
        if (method != kStore) {
          // The shared constant is returned, not a new error made from text, so that errorIs() can
          // recognise it.
          out.err = errRARCompressed;
          return out;
        }
        std::string_view body = data.substr(dataStart, static_cast<size_t>(packed));
        // Stored data is not transformed, so both sizes must agree; comparing them first spares
        // the checksum when they do not.
        if (unpacked != packed || crcOf(body) != crc) {
          return fail("el archivo " + name + " dentro del RAR está dañado");
        }
        out.value.push_back({std::move(name), body, nullptr});
      }
      pos = dataStart + static_cast<size_t>(packed);
    } else if (type == kEndBlock) {
      return out;
    } else {
      size_t added = 0;
      // The extra length takes the 4 bytes after the 7-byte header, hence 11. It is not compared
      // with the remaining data here; the check at the top of the loop handles a position past the
      // end.
      if ((flags & kAddedSize) && len - pos >= 11) added = u32At(data, pos + 7);
      pos += headSize + added;
    }
  }
}

std::string fileKind(const fs::path& path) {
  std::ifstream in(base::systemPath(path), std::ios::binary);
  if (!in) return "otro";
  char buf[8];
  in.read(buf, sizeof buf);
  // Files shorter than 8 bytes fill just part of the buffer, so the view covers what was actually
  // read.
  std::string_view head(buf, static_cast<size_t>(in.gcount()));
  if (head.starts_with("%PDF-")) return "pdf";
  if (head.starts_with(rar4Sig) || head.starts_with(rar5Sig)) return "rar";
  if (head.starts_with(zipSig)) return "zip";
  return "otro";
}

namespace {

// The file name of a path without its extension (from the last "." on).
std::string withoutExt(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Writes each entry into the destination folder under its cleaned, de-duplicated name,
// through a temporary file put in place only once the entry has passed its check.
class FolderSink : public EntrySink {
 public:
  // Both arguments are kept as references and must outlive the sink. `written` belongs to the
  // caller, which therefore still has the finished paths when a later entry fails.
  FolderSink(const fs::path& destination, std::vector<fs::path>& written)
      : destination_(destination), written_(written) {}

  base::Error begin(const std::string& stored) override {
    // The folder is made at the first entry, so that an archive yielding none does not create one
    // through this sink.
    if (!folderReady_) {
      if (base::Error err = base::makeRealDirs(destination_.parent_path(), destination_)) {
        return err;
      }
      folderReady_ = true;
    }
    // Only the last element of the name counts: folders inside the archive are flattened,
    // which also keeps "..", drive letters and roots from leading out of the folder.
    std::string name = base::toValidUTF8(stored);
    std::replace(name.begin(), name.end(), '\\', '/');
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name;
    // "a\b/c.pdf" becomes "c.pdf".
    name = name.substr(name.rfind('/') + 1);
    CleanName clean = cleanEntryName(name);
    std::string stem = std::move(clean.stem);
    std::string ext = base::toLower(clean.ext);
    if (ext.empty()) ext = ".pdf";
    while (used_.count(base::toLower(stem))) stem += " (2)";
    // Names are told apart by stem alone and without regard to case: "A.pdf" followed by "a.xml"
    // gives "A.pdf" and "a (2).xml". A third one becomes "a (2) (2)". The set covers this sink's
    // entries, not files already in the folder.
    used_.insert(base::toLower(stem));

    target_ = destination_ / base::pathFromText(stem + ext);
    auto [file, err] = base::NewFile::beside(target_, base::kReadableByAll);
    file_ = std::move(file);
    return err;
  }

  base::Error write(std::string_view piece) override { return file_->write(piece); }

  base::Error end() override {
    base::Error err = file_->commit();
    file_.reset();
    // Recorded after a successful commit, so the list holds finished files and not ones begun and
    // dropped.
    if (!err) written_.push_back(target_);
    return err;
  }

  void drop() override { file_.reset(); }

 private:
  const fs::path& destination_;
  std::vector<fs::path>& written_;
  std::set<std::string> used_;
  bool folderReady_ = false;
  fs::path target_;
  std::unique_ptr<base::NewFile> file_;
};

// Entries already in memory (the RAR reader's views), given to a sink as a walk would.
base::Error writeEntries(const std::vector<rarEntry>& entries, EntrySink& sink) {
  for (const rarEntry& entry : entries) {
    if (base::Error err = sink.begin(entry.Name)) return err;
    if (base::Error err = sink.write(entry.Data)) {
      // Needed after a failed write because the file is still open; end() lets go of it by itself
      // even when it fails.
      sink.drop();
      return err;
    }
    if (base::Error err = sink.end()) return err;
  }
  return {};
}

}  // namespace

base::Result<std::vector<fs::path>> unpackArchive(const fs::path& archive,
                                                  const fs::path& destination) {
  auto [data, readErr] = base::readFile(archive);
  if (readErr) return {{}, readErr};

  base::Result<std::vector<fs::path>> out;
  FolderSink sink(destination, out.value);
  // Hands the whole archive to the other extractor, so it is called before this function's own
  // sink has written anything; otherwise the same letters could be unpacked twice.
  auto fallback = [&]() -> base::Result<std::vector<fs::path>> {
    if (base::Error err = base::makeRealDirs(destination.parent_path(), destination)) {
      return {{}, err};
    }
    // The system's extractor knows no limits: a bomb is found by reading it here first. A
    // merely damaged archive still goes to it, which keeps the files that are whole.
    if (base::Error err = checkRARDecompressed(data); errorIs(err, errArchiveTooLarge)) {
      return {{}, err};
    }
    return unpackWithTar(archive, destination);
  };
  if (hasPrefix(data, rar4Sig)) {
    Entries entries = readRAR4Stored(data);
    if (errorIs(entries.err, errRARCompressed)) return fallback();
    // With nothing to write, the error returns before the destination is touched. When some
    // entries were read, they are written despite the error.
    if (entries.err && entries.value.empty()) return {{}, entries.err};
    out.err = writeEntries(entries.value, sink);
    // A failure to write takes precedence; the reader's error is reported once all the entries it
    // did deliver are on disk.
    if (!out.err) out.err = entries.err;
  } else if (hasPrefix(data, rar5Sig)) {
    // Nothing of an archive with a damaged stored file is unpacked: the extractor would
    // hand that file out as if it were whole.
    if (base::Error err = checkRAR5Stored(data)) return {{}, err};
    return fallback();
  } else if (hasPrefix(data, zipSig)) {
    // The walk feeds the sink directly, without first building a list of entries as the RAR 4
    // branch does.
    out.err = walkZip(data, sink);
  } else {
    return {{}, base::Error("formato no reconocido")};
  }
  return out;
}

Finalized finalizeArchive(const fs::path& path, const std::array<std::string, 4>& row) {
  const std::string kind = fileKind(path);
  if (kind != "rar" && kind != "zip") return {path, {}, "", {}};

  std::string stem = base::pathText(path);
  for (std::string_view ending : {".pdf", ".rar", ".zip"}) {
    // The comparison covers the full path text and removes one ending at most, in lower case only.
    if (stem.ends_with(ending)) {
      stem.resize(stem.size() - ending.size());
      break;
    }
  }
  fs::path target = base::pathFromText(stem + "." + kind);
  // Moved over an older copy of this same document in one step, so that a failed move
  // leaves both where they were.
  if (target != path && base::replaceFile(path, target)) target = path;
  const fs::path folder = base::pathFromText(stem);
  // Unpacking reads `target`, so it has to follow the move, which falls back to the old path when
  // it fails.
  auto [files, err] = unpackArchive(target, folder);
  // If nothing was reported as unpacked, PDFs already in the folder, such as those of an earlier
  // run, still get their rows. The error is kept alongside them.
  if (files.empty()) files = collectPDFs(folder);

  Finalized out{target, {}, "", err};
  const std::string from = "Extraído de " + base::pathText(target.filename());
  for (const fs::path& f : files) {
    download_log::DownloadRow r;
    r[download_log::kFechaAviso] = row[0];
    r[download_log::kAviso] = row[1];
    r[download_log::kIdAviso] = row[2];
    // The document name comes from the unpacked file, not from row[3], which names the archive in
    // the message below.
    r[download_log::kDocumento] = withoutExt(base::pathText(f.filename()));
    r[download_log::kArchivo] = base::pathText(f);
    r[download_log::kEstado] = from;
    out.rows.push_back(std::move(r));
  }
  out.message = "📦 " + row[3] + " era un archivo " + base::toUpper(kind) + ": se extrajeron " +
                std::to_string(files.size()) + " oficio(s)";
  if (err) out.message += " (" + err.message() + ")";
  return out;
}

}  // namespace orvelo::archive
