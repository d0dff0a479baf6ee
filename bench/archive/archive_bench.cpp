// Figures of the archive step on a large stored RAR 4 archive.
//
//   archive_bench throughput <MB>   readRAR4Stored over an archive held in memory: GB/s
//   archive_bench memory <MB>       unpackArchive in a fresh process: peak resident memory
//                                   against the archive's size and an empty run's
//   archive_bench memory-zip <MB>   the same for a ZIP of ten deflated files
//   archive_bench bomb <MB>         the same for a ZIP bomb of about <MB> megabytes
//                                   (records of zeros, about 1 GB per MB), which must be
//                                   refused with memory independent of what it holds
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "tests/archive/builders.hpp"

namespace fs = std::filesystem;

namespace {

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string block(uint8_t type, uint32_t flags, const std::string& rest) {
  std::string h;
  h += static_cast<char>(type);
  put16(h, flags);
  put16(h, static_cast<uint32_t>(7 + rest.size()));
  h += rest;
  std::string out;
  put16(out, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size()))) &
                 0xFFFF);
  return out + h;
}

// Ten stored files of random bytes making up `mb` megabytes.
std::string storedArchive(size_t mb) {
  const size_t files = 10, each = mb * 1024 * 1024 / files;
  std::string out(orvelo::archive::rar4Sig);
  out += block(0x73, 0, std::string(6, '\0'));
  std::mt19937_64 rng(42);
  std::string data(each, '\0');
  for (size_t f = 0; f < files; ++f) {
    for (size_t i = 0; i + 8 <= each; i += 8) {
      uint64_t v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    const std::string name = "oficio " + std::to_string(f) + ".pdf";
    std::string rest;
    put32(rest, static_cast<uint32_t>(each));
    put32(rest, static_cast<uint32_t>(each));
    rest += '\x02';
    put32(rest, static_cast<uint32_t>(
                    crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    put32(rest, 0);
    rest += '\x14';
    rest += '\x30';
    put16(rest, static_cast<uint32_t>(name.size()));
    put32(rest, 0x20);
    rest += name;
    out += block(0x74, 0x8000, rest) + data;
  }
  out += block(0x7B, 0x4000, "");
  return out;
}

void put64le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Ten deflated files of random bytes (which do not compress) making up `mb` megabytes.
std::string deflatedZip(size_t mb) {
  std::mt19937_64 rng(7);
  std::vector<orvelo::archive::testing::ZipLocal> records;
  std::vector<std::pair<size_t, std::string>> listing;
  for (size_t f = 0; f < 10; ++f) {
    std::string data(mb * 1024 * 1024 / 10, '\0');
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    const std::string name = "oficio " + std::to_string(f) + ".pdf";
    records.push_back({.name = name, .data = std::move(data), .deflate = true});
    listing.emplace_back(f, name);
  }
  return orvelo::archive::testing::zipListed(records, listing);
}

// About `mb` megabytes of ZIP: records of 8 MiB of zeros (about 8 KB deflated each), each
// listed once, claiming about a gigabyte per megabyte.
std::string bombZip(size_t mb) {
  const std::string zeros(8 << 20, '\0');
  const std::string packed = orvelo::archive::testing::deflated(zeros);
  const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  const size_t records = mb * 1024 * 1024 / (packed.size() + 100);
  std::string out, central;
  for (size_t i = 0; i < records; ++i) {
    std::string c;
    put64le(c, 20, 2);
    put64le(c, 0, 2);
    put64le(c, 8, 2);
    put64le(c, 0, 4);
    put64le(c, crc, 4);
    put64le(c, packed.size(), 4);
    put64le(c, zeros.size(), 4);
    const std::string name = std::to_string(i) + ".pdf";
    central += std::string("PK\x01\x02", 4);
    put64le(central, 20, 2);
    central += c;
    put64le(central, name.size(), 2);
    put64le(central, 0, 6);
    put64le(central, 0, 2);
    put64le(central, 0x20, 4);
    put64le(central, out.size(), 4);
    central += name;
    out += std::string("PK\x03\x04", 4) + c;
    put64le(out, name.size(), 2);
    put64le(out, 0, 2);
    out += name + packed;
  }
  const size_t cd = out.size();
  out += central + std::string("PK\x05\x06", 4);
  put64le(out, 0, 4);
  put64le(out, records, 2);
  put64le(out, records, 2);
  put64le(out, central.size(), 4);
  put64le(out, cd, 4);
  put64le(out, 0, 2);
  return out;
}

int throughput(size_t mb) {
  const std::string archive = storedArchive(mb);
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto r = orvelo::archive::readRAR4Stored(archive);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.err || r.value.size() != 10) {
      std::fprintf(stderr, "read failed: %s\n", r.err.message().c_str());
      return 1;
    }
    best = std::max(best, static_cast<double>(archive.size()) / secs / 1e9);
  }
  std::printf("readRAR4Stored %zu MB stored: %.2f GB/s (best of 5)\n", mb, best);
  return 0;
}

// The high-water mark of this process's resident memory in MB (/proc/self/status VmHWM,
// which unlike the rusage figure does not carry over the parent's pages across exec).
double peakMB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

int memory(const char* self, const std::string& kind, size_t mb) {
  const fs::path dir =
      fs::temp_directory_path() / ("orvelo-archive-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path archive = dir / (kind == "memory" ? "grande.rar" : "grande.zip");
  {
    const std::string bytes = kind == "memory"       ? storedArchive(mb)
                              : kind == "memory-zip" ? deflatedZip(mb)
                                                     : bombZip(mb);
    std::ofstream(archive, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "child-unpack", archive.c_str(), (dir / "out").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int childUnpack(const char* archive, const char* dest) {
  const double before = peakMB();
  const double size = static_cast<double>(fs::file_size(archive)) / (1024.0 * 1024.0);
  const auto start = std::chrono::steady_clock::now();
  auto r = orvelo::archive::unpackArchive(archive, dest);
  const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  const double peak = peakMB();
  std::printf(
      "unpackArchive %s (%.1f MB): %zu file(s) in %.2f s, peak %.1f MB = archive + %.1f MB "
      "(%.1f MB before the call)%s%.120s\n",
      fs::path(archive).filename().c_str(), size, r.value.size(), secs.count(), peak, peak - size,
      before, r.err ? "; error: " : "", r.err.message().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "throughput") return throughput(std::stoul(argv[2]));
  for (const char* kind : {"memory", "memory-zip", "bomb"}) {
    if (argc >= 3 && std::string(argv[1]) == kind)
      return memory(argv[0], kind, std::stoul(argv[2]));
  }
  if (argc >= 4 && std::string(argv[1]) == "child-unpack") return childUnpack(argv[2], argv[3]);
  std::fprintf(stderr, "usage: archive_bench throughput|memory <MB>\n");
  return 2;
}
