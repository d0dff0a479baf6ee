// Figures of the archive step on a large stored RAR 4 archive.
//
//   archive_bench throughput <MB>   readRAR4Stored over an archive held in memory: GB/s
//   archive_bench memory <MB>       unpackArchive in a fresh process: peak resident memory
//                                   against the archive's size and an empty run's
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/archive.hpp"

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

int memory(const char* self, size_t mb) {
  const fs::path dir =
      fs::temp_directory_path() / ("orvelo-archive-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path archive = dir / "grande.rar";
  {
    const std::string bytes = storedArchive(mb);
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
  auto r = orvelo::archive::unpackArchive(archive, dest);
  if (r.err || r.value.size() != 10) {
    std::fprintf(stderr, "unpack failed: %s\n", r.err.message().c_str());
    return 1;
  }
  const double peak = peakMB();
  std::printf(
      "unpackArchive %.0f MB stored RAR: peak %.1f MB = archive + %.1f MB (%.1f MB before "
      "the call)\n",
      size, peak, peak - size, before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "throughput") return throughput(std::stoul(argv[2]));
  if (argc >= 3 && std::string(argv[1]) == "memory") return memory(argv[0], std::stoul(argv[2]));
  if (argc >= 4 && std::string(argv[1]) == "child-unpack") return childUnpack(argv[2], argv[3]);
  std::fprintf(stderr, "usage: archive_bench throughput|memory <MB>\n");
  return 2;
}
