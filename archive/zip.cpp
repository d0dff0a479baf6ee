// The ZIP reader: the central directory decides what the archive holds.
#include <fmt/format.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/rar.hpp"
#include "archive/walk.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

constexpr size_t kPiece = 1 << 16;
constexpr uint16_t kUtf8Name = 0x800;  // general-purpose flag: the name is UTF-8

// Assembles a little-endian number from its last byte to its first: 34 12 gives 0x12, then 0x1234.
// The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended. Nothing is
// bounds-checked here, so callers must know that at + bytes lies within `d`.
uint64_t le(std::string_view d, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

struct CentralEntry {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0, size = 0, local = 0;
  bool directory = false;
};

base::Error unreadable(const std::string& why) { return base::Error("ZIP ilegible: " + why); }

// Where the central directory lies, from the end records (ZIP64 ones included).
struct Directory {
  uint64_t offset = 0, size = 0, count = 0;
};

base::Result<Directory> findDirectory(std::string_view d) {
  constexpr size_t kEnd = 22;
  if (d.size() < kEnd) return {{}, unreadable("no tiene directorio central")};
  // A comment of up to 0xFFFF bytes may follow the 22-byte end record, so the search runs
  // backwards over that much: in a file of 100000 bytes, from 99978 down to 34443.
  const size_t lowest = d.size() > kEnd + 0xFFFF ? d.size() - kEnd - 0xFFFF : 0;
  for (size_t at = d.size() - kEnd + 1; at-- > lowest;) {
    if (d.substr(at, 4) != std::string_view("PK\x05\x06", 4)) continue;
    Directory dir{le(d, at + 16, 4), le(d, at + 12, 4), le(d, at + 10, 2)};
    const bool wide = dir.count == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    // A saturated field means the real values may be in the ZIP64 end record, whose offset stands
    // 8 bytes into the 20-byte locator just before this record. Without a locator the short values
    // are kept as they are.
    if (wide && at >= 20 && d.substr(at - 20, 4) == std::string_view("PK\x06\x07", 4)) {
      const uint64_t end64 = le(d, at - 20 + 8, 8);
      if (d.size() < 56 || end64 > d.size() - 56 ||
          d.substr(end64, 4) != std::string_view("PK\x06\x06", 4)) {
        return {{}, unreadable("directorio central ZIP64 dañado")};
      }
      dir = {le(d, end64 + 48, 8), le(d, end64 + 40, 8), le(d, end64 + 32, 8)};
    }
    // Written as a subtraction because ZIP64 values are full 64-bit numbers and offset + size
    // could wrap. readDirectory relies on this check: its substr would throw on an offset past the
    // end.
    if (dir.offset > d.size() || dir.size > d.size() - dir.offset) {
      return {{}, unreadable("el directorio central queda fuera del archivo")};
    }
    return {dir, {}};
  }
  return {{}, unreadable("no tiene directorio central")};
}

// The high byte of `madeBy` names the system that defines `external`. With 0x0314 it is 3, Unix,
// whose file mode sits in the upper half: 0x41ED0000 gives 0x41ED, and its type bits 0x4000 mean a
// folder.
bool isDirectory(uint16_t madeBy, uint32_t external, const std::string& name) {
  if (name.ends_with('/')) return true;
  switch (madeBy >> 8) {
    case 0:   // FAT
    case 11:  // NTFS
    case 14:  // VFAT
      return (external & 0x10) != 0;
    case 3:   // Unix
    case 19:  // macOS
      return ((external >> 16) & 0xF000) == 0x4000;
    default:
      return false;
  }
}

base::Result<std::vector<CentralEntry>> readDirectory(std::string_view d, const Directory& dir) {
  std::vector<CentralEntry> out;
  std::string_view cd = d.substr(dir.offset, dir.size);
  size_t at = 0;
  // Stops quietly at the first thing that is not a whole 46-byte header with its variable parts;
  // the count check after the loop turns an early stop into an error.
  while (at + 46 <= cd.size() && cd.substr(at, 4) == std::string_view("PK\x01\x02", 4)) {
    const size_t nameLen = le(cd, at + 28, 2), extraLen = le(cd, at + 30, 2),
                 commentLen = le(cd, at + 32, 2);
    if (at + 46 + nameLen + extraLen + commentLen > cd.size()) break;
    CentralEntry e;
    const auto madeBy = static_cast<uint16_t>(le(cd, at + 4, 2));
    e.flags = static_cast<uint16_t>(le(cd, at + 8, 2));
    e.method = static_cast<uint16_t>(le(cd, at + 10, 2));
    e.crc = static_cast<uint32_t>(le(cd, at + 16, 4));
    e.packed = le(cd, at + 20, 4);
    e.size = le(cd, at + 24, 4);
    e.local = le(cd, at + 42, 4);
    e.name = std::string(cd.substr(at + 46, nameLen));
    // Without the UTF-8 flag a name is in the code page of the system that wrote it:
    // Windows' own compressed folders write the OEM code page, 850 where Spanish is spoken,
    // which agrees with the format's 437 on every Spanish small letter. Tools that write
    // UTF-8 without saying so are taken at their word.
    if (!(e.flags & kUtf8Name) && !base::validUTF8(e.name)) e.name = cp850(e.name);
    e.directory = isDirectory(madeBy, static_cast<uint32_t>(le(cd, at + 38, 4)), e.name);
    // ZIP64: the full values of the fields that say 0xFFFFFFFF, in this order.
    std::string_view extra = cd.substr(at + 46 + nameLen, extraLen);
    for (size_t x = 0; x + 4 <= extra.size();) {
      const size_t id = le(extra, x, 2), len = le(extra, x + 2, 2);
      if (x + 4 + len > extra.size()) break;
      if (id == 0x0001) {
        std::string_view f = extra.substr(x + 4, len);
        size_t p = 0;
        // Only saturated fields take up room in the block. With `size` and `local` saturated and
        // `packed` at 1000, bytes 0-7 go to `size`, `packed` is skipped and bytes 8-15 go to
        // `local`.
        for (uint64_t* field : {&e.size, &e.packed, &e.local}) {
          if (*field != 0xFFFFFFFF) continue;
          if (p + 8 > f.size()) break;
          *field = le(f, p, 8);
          p += 8;
        }
      }
      x += 4 + len;
    }
    out.push_back(std::move(e));
    at += 46 + nameLen + extraLen + commentLen;
  }
  // 0xFFFF is let through because in the 16-bit field it may be a marker and not a count.
  if (out.size() != dir.count && dir.count != 0xFFFF) {
    return {{}, unreadable("el directorio central está dañado")};
  }
  return {std::move(out), {}};
}

// The entry's stored bytes, found through its local header.
base::Result<std::string_view> packedData(std::string_view d, const CentralEntry& e) {
  // The order matters: the first test keeps the subtraction from wrapping and substr from
  // throwing, and the second guarantees the 30 fixed bytes that the length reads below need.
  if (e.local > d.size() || d.size() - e.local < 30 ||
      d.substr(e.local, 4) != std::string_view("PK\x03\x04", 4)) {
    return {{}, base::Error("encabezado local dañado")};
  }
  // The name and extra lengths come from the local header, since they may differ from those in the
  // central directory. A header at 0 with an 8-byte name and no extra field puts the data at 38.
  const uint64_t start = e.local + 30 + le(d, e.local + 26, 2) + le(d, e.local + 28, 2);
  if (start > d.size() || e.packed > d.size() - start) {
    return {{}, base::Error("los datos quedan fuera del archivo")};
  }
  return {d.substr(start, e.packed), {}};
}

// Hands the entry's unpacked bytes to `out` piece by piece, never more than its declared
// size, checking that size and the CRC-32 at the end.
class EntryReader {
 public:
  EntryReader(const CentralEntry& e, Budget& budget, EntrySink& sink)
      : e_(e), budget_(budget), sink_(sink) {}

  base::Error read(std::string_view packed) {
    if (e_.flags & 0x1) return base::Error("tiene contraseña");
    if (e_.method == 0) return stored(packed);
    if (e_.method == 8) return inflated(packed);
    return base::Error(fmt::format("usa un método de compresión no admitido ({})", e_.method));
  }

 private:
  // Both unpacking paths pass through here. A piece is tested against the declared size and the
  // budget before it is counted or reaches the sink, so `produced_` never exceeds the declared
  // size and the subtraction cannot wrap. The CRC is known only at the end, so the sink will
  // already hold the bytes of an entry that later fails.
  base::Error emit(std::string_view piece) {
    if (piece.size() > e_.size - produced_) {
      return base::Error("da más datos de los que declara");
    }
    if (base::Error err = budget_.take(piece.size())) return err;
    produced_ += piece.size();
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    return sink_.write(piece);
  }

  base::Error finish() {
    // Tested before the CRC, so that cut data is reported as incomplete and not as a bad checksum.
    if (produced_ != e_.size) return base::Error("está incompleto");
    if (crc_ != e_.crc) {
      return base::Error(fmt::format(
          "suma de verificación CRC-32 incorrecta (0x{:08x} en lugar de 0x{:08x})", crc_, e_.crc));
    }
    return {};
  }

  base::Error stored(std::string_view packed) {
    // 150000 stored bytes go out as 65536, 65536 and 18928. An empty entry skips the loop and is
    // still checked by finish().
    for (size_t at = 0; at < packed.size(); at += kPiece) {
      if (base::Error err = emit(packed.substr(at, kPiece))) return err;
    }
    return finish();
  }

  base::Error inflated(std::string_view packed) {
    z_stream z{};
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return base::Error("sin memoria para descomprimir");
    // Declared only after a successful init, so that inflateEnd runs on every return below.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    size_t fed = 0;
    std::string buf(kPiece, '\0');
    while (true) {
      if (z.avail_in == 0 && fed < packed.size()) {
        // avail_in is narrower than size_t, so larger input is fed in steps of at most 1 GiB.
        const size_t n = std::min<size_t>(packed.size() - fed, 1u << 30);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + fed));
        z.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        // Z_BUF_ERROR: no progress with the whole input taken, so the stream was cut.
        return base::Error(rc == Z_BUF_ERROR ? "está incompleto"
                                             : "los datos comprimidos están dañados");
      }
      const size_t got = buf.size() - z.avail_out;
      if (got > 0) {
        if (base::Error err = emit(std::string_view(buf.data(), got))) return err;
      }
      if (rc == Z_STREAM_END) return finish();
    }
  }

  const CentralEntry& e_;
  Budget& budget_;
  EntrySink& sink_;
  uint64_t produced_ = 0;
  uLong crc_ = crc32_z(0, nullptr, 0);
};

// Collects the entries in memory, for readZip.
class MemorySink : public EntrySink {
 public:
  explicit MemorySink(std::vector<rarEntry>& out) : out_(out) {}
  base::Error begin(const std::string& name) override {
    name_ = name;
    body_ = std::make_shared<std::string>();
    return {};
  }
  base::Error write(std::string_view piece) override {
    body_->append(piece);
    return {};
  }
  base::Error end() override {
    // The view points into the string on the heap. Moving the shared pointer leaves that string
    // where it is, so the view stays valid while the string has an owner.
    std::string_view view(*body_);
    out_.push_back({std::move(name_), view, std::move(body_)});
    return {};
  }
  void drop() override { body_.reset(); }

 private:
  std::vector<rarEntry>& out_;
  std::string name_;
  std::shared_ptr<std::string> body_;
};

}  // namespace

base::Error Budget::check(uint64_t n) const {
  Budget probe = *this;
  return probe.take(n);
}

base::Error Budget::take(uint64_t n) {
  // Capping `n` at one byte over the limit still fails the test below but keeps the sum from
  // wrapping: 10 + (2^64 - 1) would come to 9 and pass.
  used_ += std::min(n, kMaxUnpackedBytes + 1);
  if (used_ > kMaxUnpackedBytes) {
    return base::Error::wrapping(
        fmt::format("se descomprimiría en más de {} MB; no se descomprime (posible bomba de "
                    "descompresión)",
                    kMaxUnpackedBytes >> 20),
        errArchiveTooLarge);
  }
  // For an archive of 1 MiB this trips at 104857700 bytes, when the quotient reaches 1048577. For
  // one of 10 KiB the free 32 MiB decide, being far more than 100 times its size.
  if (used_ > kRatioFreeBytes && used_ / kMaxRatio > archive_) {
    return base::Error::wrapping(
        fmt::format("se descomprimiría en más de {} veces su tamaño; no se descomprime (posible "
                    "bomba de descompresión)",
                    kMaxRatio),
        errArchiveTooLarge);
  }
  return {};
}

base::Error walkZip(std::string_view data, EntrySink& sink) {
  auto [dir, dirErr] = findDirectory(data);
  if (dirErr) return dirErr;
  auto [entries, listErr] = readDirectory(data, dir);
  if (listErr) return listErr;
  // One budget serves all entries, so many small ones add up against the same limits.
  Budget budget(data.size());
  for (const CentralEntry& e : entries) {
    if (e.directory) continue;
    auto fail = [&](const base::Error& why) {
      const std::string text = "el archivo " + e.name + " dentro del ZIP no se pudo leer: ";
      return base::Error::wrapping(text + why.message(), why);
    };
    // The declared size is tested before anything is unpacked. As emit() never passes that size,
    // its own take() mainly adds up the total that later entries are tested against.
    if (base::Error err = budget.check(e.size)) return fail(err);
    auto [packed, where] = packedData(data, e);
    if (where) return fail(where);
    if (base::Error err = sink.begin(e.name)) return err;
    if (base::Error err = EntryReader(e, budget, sink).read(packed)) {
      // Failures before begin() need no drop(), as the sink holds nothing of the entry yet.
      sink.drop();
      return fail(err);
    }
    if (base::Error err = sink.end()) return err;
  }
  return {};
}

// On failure the entries finished before it are returned along with the error.
Entries readZip(std::string_view data) {
  Entries out;
  MemorySink sink(out.value);
  out.err = walkZip(data, sink);
  return out;
}

}  // namespace orvelo::archive
