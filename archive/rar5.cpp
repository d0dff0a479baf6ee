// The checks of RAR 5 archives that the fallback extractor leaves out: it hands out stored
// files without comparing them with their CRC-32.
#include "archive/rar5.hpp"

#include <zlib.h>

#include <cstdint>
#include <string>

#include "archive/archive.hpp"

namespace orvelo::archive {

namespace {

// RAR 5's variable-length integers: seven bits a byte, low groups first.
bool readVint(std::string_view d, size_t& pos, size_t end, uint64_t& v) {
  v = 0;
  // Reads at most ten bytes, as shift stays below 64: 96 01 gives 0x16 + (1 << 7) = 150. It fails
  // when end comes before a byte without the top bit, which also covers a pos already past end.
  for (int shift = 0; shift < 64 && pos < end; shift += 7) {
    const auto b = static_cast<uint8_t>(d[pos++]);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

uint32_t u32At(std::string_view d, size_t i) {
  uint32_t v = 0;
  // Little-endian, built from the highest byte down; the caller makes sure four bytes are there.
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(d[i + k]);
  return v;
}

uint32_t crcOf(std::string_view d) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<z_size_t>(d.size())));
}

constexpr uint64_t kFileHeader = 2, kEncryptionHeader = 4, kEndHeader = 5;
constexpr uint64_t kHasExtra = 0x1, kHasData = 0x2, kSplit = 0x8 | 0x10;
constexpr uint64_t kDirectory = 0x1, kHasTime = 0x2, kHasCRC = 0x4;
constexpr uint64_t kEncryptionRecord = 1;

}  // namespace

// Walks the blocks, checking each header, and compares the size and CRC of stored files;
// compressed ones are left to checkRARDecompressed.
base::Error checkRAR5Stored(std::string_view d) {
  const base::Error damaged("RAR incompleto o dañado");
  size_t pos = rar5Sig.size();
  while (pos < d.size()) {
    // Four bytes of CRC and at least one of header size.
    if (d.size() - pos < 5) return damaged;
    const uint32_t headCRC = u32At(d, pos);
    size_t p = pos + 4;
    uint64_t headSize = 0;
    if (!readVint(d, p, d.size(), headSize) || headSize > d.size() - p) return damaged;
    const size_t headEnd = p + static_cast<size_t>(headSize);
    // The CRC covers the header size field as well as the header, so the range starts right after
    // the CRC itself. No field but that size is used before this passes.
    if (crcOf(d.substr(pos + 4, headEnd - pos - 4)) != headCRC) return damaged;

    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!readVint(d, p, headEnd, type) || !readVint(d, p, headEnd, flags)) return damaged;
    if ((flags & kHasExtra) && !readVint(d, p, headEnd, extraSize)) return damaged;
    if ((flags & kHasData) && !readVint(d, p, headEnd, dataSize)) return damaged;
    if (type == kEncryptionHeader) return base::Error("RAR con contraseña");
    if (type == kEndHeader) return {};
    // Compared with what is left after the header, so a huge 64-bit size cannot wrap the sum at
    // the end of the loop.
    if (dataSize > d.size() - headEnd)
      return base::Error("RAR incompleto: falta parte del archivo");
    if (extraSize > headEnd - p) return damaged;

    if (type == kFileHeader) {
      uint64_t fileFlags = 0, size = 0, attributes = 0, info = 0, host = 0, nameLen = 0;
      uint32_t dataCRC = 0;
      if (!readVint(d, p, headEnd, fileFlags) || !readVint(d, p, headEnd, size) ||
          !readVint(d, p, headEnd, attributes)) {
        return damaged;
      }
      // May step past headEnd; the next bounds test or readVint then fails.
      if (fileFlags & kHasTime) p += 4;
      if (fileFlags & kHasCRC) {
        if (p + 4 > headEnd) return damaged;
        dataCRC = u32At(d, p);
        p += 4;
      }
      if (!readVint(d, p, headEnd, info) || !readVint(d, p, headEnd, host) ||
          !readVint(d, p, headEnd, nameLen) || nameLen > headEnd - p) {
        return damaged;
      }
      const std::string name(d.substr(p, static_cast<size_t>(nameLen)));
      // The extra area closes the header: an encryption record means a password.
      const size_t extraEnd = headEnd;
      // extraSize was checked against the header, so the start cannot fall before it. A record of
      // size 0 fails when its type is read, so each pass advances.
      for (size_t x = headEnd - static_cast<size_t>(extraSize); x < extraEnd;) {
        uint64_t recordSize = 0, recordType = 0;
        if (!readVint(d, x, extraEnd, recordSize) || recordSize > extraEnd - x) return damaged;
        const size_t next = x + static_cast<size_t>(recordSize);
        if (!readVint(d, x, next, recordType)) return damaged;
        if (recordType == kEncryptionRecord) return base::Error("RAR con contraseña");
        x = next;
      }
      if (flags & kSplit) return base::Error("RAR dividido en varias partes");
      // Bits 7 to 9 hold the method, 0 being store: an info of 0x80 gives 1, a compressed file.
      const bool stored = ((info >> 7) & 0x7) == 0;
      if (stored && !(fileFlags & kDirectory)) {
        std::string_view body = d.substr(headEnd, static_cast<size_t>(dataSize));
        // Without a CRC in the header only the sizes can be compared.
        if (size != dataSize || ((fileFlags & kHasCRC) && crcOf(body) != dataCRC)) {
          return base::Error("el archivo " + name + " dentro del RAR está dañado");
        }
      }
    }
    pos = headEnd + static_cast<size_t>(dataSize);
  }
  return {};
}

}  // namespace orvelo::archive
