// Small writers of RAR 4 and ZIP archives for the tests, so that each case can say exactly
// which bytes it feeds the readers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelo::archive::testing {

inline uint32_t crc(std::string_view d) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<z_size_t>(d.size())));
}

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A RAR 4 block with a correct header CRC (16 low bits of the CRC-32 of the header after
// the CRC field), so that other RAR readers accept it too.
inline std::string rarBlock(uint8_t type, uint32_t flags, std::string_view rest) {
  std::string h;
  h += static_cast<char>(type);
  put16(h, flags);
  put16(h, static_cast<uint32_t>(7 + rest.size()));
  h += rest;
  std::string out;
  put16(out, crc(h) & 0xFFFF);
  return out + h;
}

inline std::string rarMarker() { return std::string("Rar!\x1a\x07\x00", 7); }
inline std::string rarMain() { return rarBlock(0x73, 0, std::string(6, '\0')); }
inline std::string rarEnd() { return rarBlock(0x7B, 0x4000, ""); }

struct RarFile {
  std::string name{};  // the raw name field
  std::string data{};  // the bytes after the header
  uint32_t flags = 0x8000;
  uint8_t method = 0x30;
  std::optional<uint32_t> fileCRC{};             // defaults to the CRC-32 of data
  std::optional<uint64_t> packed{}, unpacked{};  // default to the size of data
  bool large = false;                            // 64-bit sizes (flag 0x100)
};

inline std::string rarFile(const RarFile& f) {
  const uint64_t packed = f.packed.value_or(f.data.size());
  const uint64_t unpacked = f.unpacked.value_or(f.data.size());
  std::string rest;
  put32(rest, static_cast<uint32_t>(packed));
  put32(rest, static_cast<uint32_t>(unpacked));
  rest += '\x02';  // host: Windows
  put32(rest, f.fileCRC.value_or(crc(f.data)));
  put32(rest, 0x5A210000);  // DOS time
  rest += '\x14';
  rest += static_cast<char>(f.method);
  put16(rest, static_cast<uint32_t>(f.name.size()));
  put32(rest, (f.flags & 0xE0) == 0xE0 ? 0x10 : 0x20);
  uint32_t flags = f.flags;
  if (f.large) {
    flags |= 0x100;
    put32(rest, static_cast<uint32_t>(packed >> 32));
    put32(rest, static_cast<uint32_t>(unpacked >> 32));
  }
  rest += f.name;
  return rarBlock(0x74, flags, rest) + f.data;
}

inline std::string rarOf(const std::vector<RarFile>& files, bool withEnd = true) {
  std::string out = rarMarker() + rarMain();
  for (const auto& f : files) out += rarFile(f);
  if (withEnd) out += rarEnd();
  return out;
}

struct ZipFile {
  std::string name{};
  std::string data{};
  bool utf8Flag = false;
  bool directory = false;
  std::optional<uint32_t> fileCRC{};  // defaults to the CRC-32 of data
};

// A ZIP of stored entries with a central directory.
inline std::string zipOf(const std::vector<ZipFile>& files) {
  std::string out, central;
  for (const auto& f : files) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t c = f.fileCRC.value_or(crc(f.data));
    const uint32_t flags = f.utf8Flag ? 0x800 : 0;
    std::string common;
    put16(common, 20);  // version needed
    put16(common, flags);
    put16(common, 0);       // stored
    put16(common, 0x1861);  // time
    put16(common, 0x5822);  // date
    put32(common, c);
    put32(common, static_cast<uint32_t>(f.data.size()));
    put32(common, static_cast<uint32_t>(f.data.size()));
    put16(common, static_cast<uint32_t>(f.name.size()));
    put16(common, 0);  // extra length

    out += std::string("PK\x03\x04", 4) + common + f.name + f.data;

    central += std::string("PK\x01\x02", 4);
    put16(central, 20);  // made by: DOS
    central += common;
    put16(central, 0);  // comment length
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, f.directory ? 0x10 : 0x20);
    put32(central, offset);
    central += f.name;
  }
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  out += std::string("PK\x05\x06", 4);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(files.size()));
  put16(out, static_cast<uint32_t>(files.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

// A minimal PDF-looking body: its signature is all the unpacking looks at.
inline std::string pdf(std::string_view text) {
  return "%PDF-1.4\n" + std::string(text) + "\n%%EOF\n";
}

}  // namespace orvelo::archive::testing
