// Measurements of the portal client.
//
//   portal_bench serve <MiB>           serves one PDF of that size on 127.0.0.1 (port on
//                                      stdout) until killed, generating it as it goes
//   portal_bench download <url> <dest> peak resident memory before and after streaming
//                                      the document, and the time it took
//   portal_bench parse <KiB>           time of parseList on a notice list of that size
//   portal_bench endless page|document <seconds>
//                                      fetches a page or a document that never ends from
//                                      a server of its own; prints each second the peak
//                                      resident memory and the bytes on disk, and how the
//                                      fetch ended (or that it had not after <seconds>)
//   portal_bench mask <MiB>            time of masking a password in a page of that size
//   portal_bench complete <file>       peak resident memory and time of pdfComplete
#include <httplib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "portal/mask.hpp"
#include "portal/portal.hpp"
#include "portal/scrape.hpp"

using namespace orvelo;
using Clock = std::chrono::steady_clock;

namespace {

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int serve(size_t mib) {
  const size_t total = mib << 20;
  const std::string head = "%PDF-1.4\n";
  const std::string tail = "\n%%EOF\n";
  std::string filler(1 << 16, 'x');
  for (size_t i = 63; i < filler.size(); i += 64) filler[i] = '\n';
  httplib::Server svr;
  svr.set_tcp_nodelay(true);
  svr.Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>ok</p>", "text/html");
  });
  svr.Get("/doc.pdf", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        total, "application/pdf", [&](size_t offset, size_t length, httplib::DataSink& sink) {
          // The filler repeats every 64 KiB; the first and last bytes are the PDF's own.
          size_t start = offset % filler.size();
          size_t n = std::min(length, filler.size() - start);
          std::string chunk = filler.substr(start, n);
          for (size_t at = offset; at < std::min(offset + n, head.size()); ++at) {
            chunk[at - offset] = head[at];
          }
          if (offset + n > total - tail.size()) {
            for (size_t at = std::max(offset, total - tail.size()); at < offset + n; ++at) {
              chunk[at - offset] = tail[at - (total - tail.size())];
            }
          }
          return sink.write(chunk.data(), chunk.size());
        });
  });
  int port = svr.bind_to_any_port("127.0.0.1");
  std::printf("%d\n", port);
  std::fflush(stdout);
  svr.listen_after_bind();
  return 0;
}

int download(const std::string& url, const std::string& dest) {
  std::string base = url.substr(0, url.find('/', url.find("//") + 2));
  portal::Portal p = portal::NewPortal(base, "u", "p", "");
  // The idle figure: a session that has already made a request.
  ignoreError(p.get(base + "/small").err);
  const long idle = peakKiB();
  auto start = Clock::now();
  base::Error err = p.Download(url, dest);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = peakKiB();
  if (err) {
    std::fprintf(stderr, "download failed: %s\n", err.message().c_str());
    return 1;
  }
  double mib = static_cast<double>(std::filesystem::file_size(dest)) / (1 << 20);
  // The completeness check alone, on the file as it now lies in the page cache.
  auto checkStart = Clock::now();
  bool complete = portal::pdfComplete(dest);
  double check = std::chrono::duration<double>(Clock::now() - checkStart).count();
  std::printf("complete=%d check_seconds=%.3f ", complete, check);
  std::printf(
      "idle_peak_kib=%ld download_peak_kib=%ld above_idle_kib=%ld seconds=%.3f mib_s=%.1f\n", idle,
      peak, peak - idle, seconds, mib / seconds);
  return 0;
}

int parse(size_t kib) {
  std::string page =
      "<html><body><div class=\"entidad\"><strong>CASFIM o n&uacute;mero de registro:</strong> "
      "<span>001234</span></div>\n";
  for (int i = 0; page.size() < (kib << 10); ++i) {
    page += "<div class=\"aviso\"><h4 class=\"titulo\">Aviso de prueba n&uacute;mero " +
            std::to_string(i) + "</h4><p>Publicado el " + std::to_string(1 + i % 28) +
            "/03/2024</p><a href=\"notice?id=" + std::to_string(100000 + i) +
            "\">Ver aviso</a> | <a href=\"notice?id=" + std::to_string(100000 + i) +
            "\">ver</a></div>\n";
  }
  page += "<a href=\"notices?inf=11&amp;sup=20\">2</a></body></html>\n";
  // Wall time, and the thread's CPU time, which a busy machine disturbs less.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  std::vector<double> ms, cpu;
  size_t notices = 0;
  for (int run = 0; run < 21; ++run) {
    auto start = Clock::now();
    double cpuStart = cpuMs();
    portal::ListPage list = portal::parseList(page, "https://portal.example/notices?inf=0&sup=0");
    cpu.push_back(cpuMs() - cpuStart);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    notices = list.notices.size();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("page_kib=%zu notices=%zu parseList_median_ms=%.2f min_ms=%.2f cpu_median_ms=%.2f\n",
              page.size() >> 10, notices, ms[ms.size() / 2], ms.front(), cpu[cpu.size() / 2]);
  return 0;
}

int endless(const std::string& what, int seconds) {
  httplib::Server svr;
  svr.Get("/sin-fin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(what == "page" ? "text/html" : "application/pdf",
                                     [](size_t, httplib::DataSink& sink) {
                                       static const std::string block(1 << 20, 'x');
                                       return sink.write(block.data(), block.size());
                                     });
  });
  const int port = svr.bind_to_any_port("127.0.0.1");
  std::thread server([&] { svr.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::filesystem::path dest =
      std::filesystem::temp_directory_path() / ("portal_bench_endless_" + std::to_string(port));
  const std::filesystem::path part = dest.string() + ".part";
  portal::Portal p = portal::NewPortal(base, "u", "p", "");
  std::atomic<bool> done{false};
  std::string outcome;
  const auto start = Clock::now();
  std::thread fetch([&] {
    base::Error err =
        what == "page" ? p.get(base + "/sin-fin").err : p.Download(base + "/sin-fin", dest);
    outcome = err ? err.message() : "sin error";
    done = true;
  });
  auto onDisk = [&] {
    std::error_code ec;
    uintmax_t n = 0;
    for (const auto& f : {dest, part}) {
      auto size = std::filesystem::file_size(f, ec);
      if (!ec) n += size;
    }
    return n;
  };
  for (int s = 1; s <= seconds && !done; ++s) {
    while (!done && Clock::now() - start < std::chrono::seconds(s)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("t=%ds peak_rss_mib=%ld on_disk_mib=%ju\n", s, peakKiB() >> 10, onDisk() >> 20);
    std::fflush(stdout);
  }
  if (!done) {
    std::printf("still fetching after %d s: peak_rss_mib=%ld on_disk_mib=%ju\n", seconds,
                peakKiB() >> 10, onDisk() >> 20);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove(dest, ec);
    std::filesystem::remove(part, ec);
    std::_Exit(0);
  }
  fetch.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("ended after %.2f s: peak_rss_mib=%ld on_disk_mib=%ju error=%s\n", took,
              peakKiB() >> 10, onDisk() >> 20, outcome.c_str());
  std::error_code ec;
  std::filesystem::remove(dest, ec);
  std::filesystem::remove(part, ec);
  svr.stop();
  server.join();
  return 0;
}

int mask(size_t mib) {
  // An answer page as the portal writes it, with the password echoed a few times.
  const std::string secret = "Clave de 16 ñ&%";
  std::string page;
  for (int i = 0; page.size() < (mib << 20); ++i) {
    page += "<tr><td><a href=\"notice?id=" + std::to_string(i) + "&amp;t=a%20b\">Aviso &quot;" +
            std::to_string(i) + "&quot;</a></td></tr>\n";
    if (i % 10000 == 0) page += "<input value=\"Clave de 16 &ntilde;&amp;%\">";
  }
  std::vector<double> ms;
  size_t masks = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    std::string out = portal::maskSecret(page, secret, portal::kPasswordMask);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    masks = 0;
    for (size_t at = out.find(portal::kPasswordMask); at != std::string::npos;
         at = out.find(portal::kPasswordMask, at + 1)) {
      ++masks;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("page_mib=%zu maskSecret_median_ms=%.1f min_ms=%.1f mib_s=%.0f masked=%zu\n",
              page.size() >> 20, ms[ms.size() / 2], ms.front(),
              static_cast<double>(page.size()) / (1 << 20) / (ms[ms.size() / 2] / 1000), masks);
  return 0;
}

int complete(const std::string& file) {
  const long before = peakKiB();
  auto start = Clock::now();
  bool whole = portal::pdfComplete(file);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("complete=%d seconds=%.3f file_mib=%ju peak_above_start_mib=%ld\n", whole, seconds,
              std::filesystem::file_size(file) >> 20, (peakKiB() - before) >> 10);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(std::stoul(argv[2]));
  if (mode == "download" && argc == 4) return download(argv[2], argv[3]);
  if (mode == "parse" && argc == 3) return parse(std::stoul(argv[2]));
  if (mode == "endless" && argc == 4) return endless(argv[2], std::stoi(argv[3]));
  if (mode == "mask" && argc == 3) return mask(std::stoul(argv[2]));
  if (mode == "complete" && argc == 3) return complete(argv[2]);
  std::fprintf(stderr,
               "usage: portal_bench serve <MiB> | download <url> <dest> | parse <KiB> | endless "
               "page|document <seconds> | mask <MiB> | complete <file>\n");
  return 2;
}
