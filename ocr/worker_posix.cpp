// The OCR worker: reads the list of letters with poppler and tesseract inside this program,
// several letters at once, and reports on stdout in the same line protocol the Windows
// script speaks, so the runner cannot tell them apart.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "ocr/worker.hpp"
#include "ocr/worker_page.hpp"
#include "ocr/worker_text.hpp"

namespace orvelo::ocr {
namespace {

constexpr int kMaxPages = 8;
// Tesseract takes images up to 32767 pixels a side; a lower bound keeps a freak page
// shape from costing gigabytes.
constexpr int kMaxDim = 10000;
constexpr const char* kLanguage = "spa";

struct ListLine {
  std::string pdf, txt;
  bool wellFormed = true;
};

// poppler reports through one process-wide hook; each thread keeps what it was told about
// the document it is reading.
thread_local std::string popplerLog;

void collectPoppler(const std::string& msg, void*) {
  if (!popplerLog.empty()) popplerLog += "; ";
  popplerLog += msg;
}

std::string oneLine(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') {
      out += s[i];
      continue;
    }
    out += ' ';
    while (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n')) ++i;
  }
  return out;
}

void emit(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
}

base::Error onPage(std::string_view what, int number) {
  return base::Error(std::string(what) + " " + std::to_string(number));
}

bool startEngine(tesseract::TessBaseAPI& api) {
  if (api.Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY) != 0) return false;
  // One block per page: the table rows stay whole lines in reading order instead of being
  // read column by column.
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  // The scans are speckled; the engine's stronger noise filter keeps specks out of the
  // words (measured on the development letters: persons F1 after parsing 0.92 to 0.97).
  api.SetVariable("textord_heavy_nr", "1");
  return true;
}

// Every line of the list as the Windows script reads it: UTF-8 (a leading byte-order mark
// dropped), LF or CR LF ends, empty lines skipped, "PDF|TXT" split at the bars.
base::Result<std::vector<ListLine>> readList(const std::string& listFile) {
  auto [data, err] = base::readFile(listFile);
  if (err) return {{}, err};
  if (data.rfind("\xEF\xBB\xBF", 0) == 0) data.erase(0, 3);
  std::vector<ListLine> lines;
  std::istringstream in(data);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t bar = line.find('|');
    if (bar == std::string::npos) {
      lines.push_back({line, "", false});
      continue;
    }
    size_t end = line.find('|', bar + 1);
    lines.push_back({line.substr(0, bar), line.substr(bar + 1, end - bar - 1), true});
  }
  return {lines, {}};
}

}  // namespace

poppler::image renderPage(poppler::page& page, int maxDim, double& dpi) {
  poppler::rectf box = page.page_rect();
  poppler::page::orientation_enum turn = page.orientation();
  // poppler gives the size before the page's own rotation is applied.
  bool sideways = turn == poppler::page::landscape || turn == poppler::page::seascape;
  double wpt = sideways ? box.height() : box.width();
  double hpt = sideways ? box.width() : box.height();
  if (wpt <= 0 || hpt <= 0) return {};
  dpi = renderWidth(wpt, hpt, maxDim) * 72.0 / wpt;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  return renderer.render_page(&page, dpi, dpi);
}

namespace {

base::Error pageText(tesseract::TessBaseAPI& api, poppler::page& page, int number,
                     std::string& text) {
  double dpi = 0;
  poppler::image img = renderPage(page, kMaxDim, dpi);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
    return onPage("no se pudo dibujar la página", number);
  PixPtr clean = cleanPage(reinterpret_cast<const unsigned char*>(img.const_data()), img.width(),
                           img.height(), img.bytes_per_row());
  if (!clean) return onPage("no se pudo preparar la imagen de la página", number);
  api.SetImage(clean.get());
  api.SetSourceResolution(static_cast<int>(dpi + 0.5));
  if (api.Recognize(nullptr) != 0) return onPage("no se pudo reconocer la página", number);
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      std::vector<Word> words;
      do {
        std::unique_ptr<char[]> w(it->GetUTF8Text(tesseract::RIL_WORD));
        if (w) words.push_back({w.get(), it->Confidence(tesseract::RIL_WORD)});
        if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) break;
      } while (it->Next(tesseract::RIL_WORD));
      std::string line = repairKeys(lineText(words));
      if (!line.empty()) text += line + "\r\n";
    } while (it->Next(tesseract::RIL_WORD));
  }
  api.Clear();
  text += "=====PAGE=====\r\n";
  return {};
}

base::Error readPDF(tesseract::TessBaseAPI& api, const ListLine& job) {
  if (!job.wellFormed) return base::Error("la línea de la lista no tiene la forma PDF|TXT");
  popplerLog.clear();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(job.pdf));
  if (!doc) {
    std::string why = popplerLog.empty() ? "" : ": " + popplerLog;
    return base::Error("no se pudo abrir el PDF" + why);
  }
  if (doc->is_locked()) return base::Error("el PDF está protegido con contraseña");
  int pages = std::min(doc->pages(), kMaxPages);
  if (pages <= 0) return base::Error("el PDF no tiene páginas");
  std::string text;
  for (int p = 0; p < pages; ++p) {
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    if (!page) return onPage("no se pudo leer la página", p + 1);
    if (base::Error err = pageText(api, *page, p + 1, text)) return err;
  }
  return base::writeFileAtomic(job.txt, text);
}

// Reads the jobs the shared counter hands out, one at a time, until none is left.
class Pool {
 public:
  explicit Pool(const std::vector<ListLine>& jobs) : jobs_(jobs), outcomes_(jobs.size()) {}

  void work(tesseract::TessBaseAPI& api) {
    for (size_t i = next_++; i < jobs_.size(); i = next_++) {
      base::Error err;
      try {
        err = readPDF(api, jobs_[i]);
      } catch (const std::exception& e) {
        err = base::Error(std::string("error al leer el PDF: ") + e.what());
      } catch (...) {
        err = base::Error("error al leer el PDF");
      }
      std::lock_guard lock(mu_);
      outcomes_[i] = {true, err ? oneLine(err.message()) : "", bool(err)};
      done_.notify_all();
    }
  }

  // The protocol line of job i, once it is finished.
  std::string report(size_t i) {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return outcomes_[i].finished; });
    const Outcome& o = outcomes_[i];
    std::string n = std::to_string(i + 1);
    return o.failed ? "ERR " + n + " " + o.message : "OK " + n;
  }

 private:
  struct Outcome {
    bool finished = false;
    std::string message;
    bool failed = false;
  };
  const std::vector<ListLine>& jobs_;
  std::atomic<size_t> next_{0};
  std::mutex mu_;
  std::condition_variable done_;
  std::vector<Outcome> outcomes_;  // guarded by mu_
};

// libgomp reads OMP_THREAD_LIMIT once, when it is loaded with tesseract, before any code of
// ours runs. Unlimited, each engine spreads every line over all cores and the engines of
// the several threads fight for them, many times slower in all; so a worker started without
// the limit starts itself again with it.
void limitEngineThreads(const std::string& listFile) {
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit != nullptr && std::strcmp(limit, "1") == 0) return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  std::string exe = base::executablePath().string();
  if (exe.empty()) return;
  std::string flag = "--ocr-worker";
  std::string list = listFile;
  char* argv[] = {exe.data(), flag.data(), list.data(), nullptr};
  execv(exe.c_str(), argv);  // returns only on failure: go on, only slower
}

}  // namespace

int workerMain(const std::string& listFile) {
  limitEngineThreads(listFile);
  poppler::set_debug_error_function(collectPoppler, nullptr);

  auto first = std::make_unique<tesseract::TessBaseAPI>();
  if (!startEngine(*first)) {
    emit(
        "FATAL No se encontraron los datos del idioma español de tesseract (spa); instale el "
        "paquete tesseract-ocr-spa");
    return 3;
  }
  emit(std::string("LANG ") + first->GetInitLanguagesAsString());

  auto [jobs, err] = readList(listFile);
  if (err) {
    std::fprintf(stderr, "no se pudo leer la lista: %s\n", err.message().c_str());
    return 1;
  }
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t threads = std::min(cores, jobs.size());
  Pool pool(jobs);
  std::vector<std::thread> crew;
  if (threads > 0) crew.emplace_back([&] { pool.work(*first); });
  for (size_t t = 1; t < threads; ++t) {
    crew.emplace_back([&] {
      tesseract::TessBaseAPI api;
      if (startEngine(api)) pool.work(api);
    });
  }
  for (size_t i = 0; i < jobs.size(); ++i) emit(pool.report(i));
  for (auto& t : crew) t.join();
  emit("DONE");
  return 0;
}

}  // namespace orvelo::ocr
