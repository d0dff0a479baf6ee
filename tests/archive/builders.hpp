// Small writers of RAR 4 and ZIP archives for the tests, so that each case can say exactly
// which bytes it feeds the readers.
#pragma once

#include <archive.h>
#include <archive_entry.h>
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

// Raw deflate, as ZIP stores it.
inline std::string deflated(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One local record of a ZIP built by zipListed.
struct ZipLocal {
  std::string name{};
  std::string data{};
  bool deflate = false;
  std::optional<uint32_t> declared{};  // the unpacked size written; defaults to the true one
};

// A ZIP whose local records are `locals` in that order and whose central directory lists
// `listing` — each a local record's index and the name the directory gives it — so that
// order, names and repetitions can differ between the two, as they may in archives from
// the wild.
inline std::string zipListed(const std::vector<ZipLocal>& locals,
                             const std::vector<std::pair<size_t, std::string>>& listing) {
  std::string out, central;
  std::vector<std::string> common;
  std::vector<uint32_t> offsets;
  for (const auto& f : locals) {
    const std::string body = f.deflate ? deflated(f.data) : f.data;
    std::string c;
    put16(c, 20);
    put16(c, 0);
    put16(c, f.deflate ? 8 : 0);
    put16(c, 0x1861);
    put16(c, 0x5822);
    put32(c, crc(f.data));
    put32(c, static_cast<uint32_t>(body.size()));
    put32(c, f.declared.value_or(static_cast<uint32_t>(f.data.size())));
    offsets.push_back(static_cast<uint32_t>(out.size()));
    common.push_back(c);
    std::string local = std::string("PK\x03\x04", 4) + c;
    put16(local, static_cast<uint32_t>(f.name.size()));
    put16(local, 0);
    out += local + f.name + body;
  }
  for (const auto& [index, name] : listing) {
    central += std::string("PK\x01\x02", 4);
    put16(central, 20);
    central += common[index];
    put16(central, static_cast<uint32_t>(name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0x20);
    put32(central, offsets[index]);
    central += name;
  }
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  out += std::string("PK\x05\x06", 4);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(listing.size()));
  put16(out, static_cast<uint32_t>(listing.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

// A decompression bomb: one deflated record of 8 MiB of zeros (a few kilobytes) that the
// central directory lists `times` times.
inline std::string zipBomb(size_t times) {
  std::vector<std::pair<size_t, std::string>> listing;
  for (size_t i = 0; i < times; ++i) listing.emplace_back(0, "cero" + std::to_string(i) + ".pdf");
  return zipListed({{.name = "cero.pdf", .data = std::string(8 << 20, '\0'), .deflate = true}},
                   listing);
}

// A minimal PDF-looking body: its signature is all the unpacking looks at.
inline std::string pdf(std::string_view text) {
  return "%PDF-1.4\n" + std::string(text) + "\n%%EOF\n";
}

// A tar archive written with libarchive, for entries no ZIP or RAR writer here can make.
struct TarEntry {
  std::string name{};
  std::string data{};
  std::string symlink{};  // when set, a link to this target
};

inline std::string tarOf(const std::vector<TarEntry>& entries) {
  std::vector<char> buf(1 << 16);
  size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& e : entries) {
    struct archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname_utf8(ae, e.name.c_str());
    if (!e.symlink.empty()) {
      archive_entry_set_filetype(ae, AE_IFLNK);
      archive_entry_set_symlink(ae, e.symlink.c_str());
      archive_entry_set_perm(ae, 0777);
    } else {
      archive_entry_set_filetype(ae, AE_IFREG);
      archive_entry_set_perm(ae, 0644);
      archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, ae);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

}  // namespace orvelo::archive::testing
