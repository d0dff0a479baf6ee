// The OCR worker: reads the list of letters with poppler and tesseract inside this program,
// several letters at once, and reports on stdout in the same line protocol the Windows
// system-OCR script speaks, so the runner cannot tell them apart. The same code on every
// platform reads the same texts; what differs is in platform.hpp.
#include "reader/reader.hpp"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/thread_safety.hpp"
#include "reader/lines.hpp"
#include "reader/page.hpp"
#include "reader/platform.hpp"

namespace orvelo::reader {
namespace {

constexpr int kMaxPages = 8;
// Tesseract takes images up to 32767 pixels a side; a lower bound keeps a freak page
// shape from costing gigabytes.
constexpr int kMaxDim = 10000;

struct ListLine {
  std::string pdf, txt;
  bool wellFormed = true;
};

// poppler reports through one process-wide hook; a thread that wants to hear about the
// document it opens points this at its own text. Only a pointer: MinGW's emulated
// thread-local storage frees a finishing thread's block before it destroys the objects in
// it, so a string here freed whatever its stale bytes pointed at, another engine's memory.
thread_local std::string* popplerLog = nullptr;

// Points popplerLog at a thread's text while it lives.
struct Hearing {
  explicit Hearing(std::string& log) { popplerLog = &log; }
  ~Hearing() { popplerLog = nullptr; }
  Hearing(const Hearing&) = delete;
  Hearing& operator=(const Hearing&) = delete;
};

void collectPoppler(const std::string& msg, void*) {
  if (!popplerLog) return;
  if (!popplerLog->empty()) *popplerLog += "; ";
  *popplerLog += msg;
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
  if (!initSpanish(api)) return false;
  // One block per page: the table rows stay whole lines in reading order instead of being
  // read column by column.
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  // The scans are speckled; the engine's stronger noise filter keeps specks out of the
  // words (measured on the development letters: persons F1 after parsing 0.92 to 0.97).
  api.SetVariable("textord_heavy_nr", "1");
  // Letters are dark print on light paper. Left on, the engine reads every line it is unsure
  // of a second time, inverted: a second recognition of each such line, for nothing.
  api.SetVariable("tessedit_do_invert", "0");
  // The test of whether a line is typed at a fixed pitch searches character cells by dynamic
  // programming, for the old per-character classifier; the line recogniser reads the whole
  // line and places its own spaces. Off, the texts of the development letters are the same
  // to the byte, for 2.4 % fewer instructions.
  api.SetVariable("textord_disable_pitch_test", "1");
  return true;
}

// Every line of the list as the Windows script reads it: UTF-8 (a leading byte-order mark
// dropped), LF or CR LF ends, empty lines skipped, "PDF|TXT" split at the bars.
base::Result<std::vector<ListLine>> readList(const std::string& listFile) {
  auto [data, err] = base::readFile(base::pathFromText(listFile));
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
  PixPtr ink = engineBinary(clean.get());
  if (!ink) return onPage("no se pudo preparar la imagen de la página", number);
  // The engine finds the lines on the one-bit page and reads them from the gray one, which
  // it takes over.
  api.SetImage(ink.get());
  api.SetInputImage(pixClone(clean.get()));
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

// One letter of the list: opened once up front to learn its pages, then read page by page
// by whichever engines are free, and finished by the engine that reads its last page.
struct Letter {
  const ListLine* job = nullptr;
  int pages = 0;
  std::vector<std::string> texts;   // per page
  std::vector<std::string> errors;  // per page; empty when the page was read
  int left = 0;                     // pages not read yet
};

// The pages of a letter, or why none can be read; the document is thrown away, each engine
// opens its own copy.
base::Error countPages(const ListLine& job, int& pages) {
  if (!job.wellFormed) return base::Error("la línea de la lista no tiene la forma PDF|TXT");
  std::string log;
  std::unique_ptr<poppler::document> doc;
  {
    Hearing hearing(log);
    doc.reset(openDocument(job.pdf));
  }
  if (!doc) {
    std::string why = log.empty() ? "" : ": " + log;
    return base::Error("no se pudo abrir el PDF" + why);
  }
  if (doc->is_locked()) return base::Error("el PDF está protegido con contraseña");
  pages = std::min(doc->pages(), kMaxPages);
  if (pages <= 0) return base::Error("el PDF no tiene páginas");
  return {};
}

std::string guarded(const std::function<base::Error()>& step) {
  base::Error err;
  try {
    err = step();
  } catch (const std::exception& e) {
    err = base::Error(std::string("error al leer el PDF: ") + e.what());
  } catch (...) {
    err = base::Error("error al leer el PDF");
  }
  return err ? oneLine(err.message()) : "";
}

// Hands out pages rather than letters, the longest letters first, so that no engine sits
// idle while the last long letter is read by one engine alone; reports stay in list order.
class Pool {
 public:
  explicit Pool(const std::vector<ListLine>& jobs) : letters_(jobs.size()), outcomes_(jobs.size()) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      Letter& l = letters_[i];
      l.job = &jobs[i];
      std::string why = guarded([&] { return countPages(jobs[i], l.pages); });
      if (!why.empty()) {
        outcomes_[i] = {true, why, true};
        continue;
      }
      l.texts.resize(static_cast<size_t>(l.pages));
      l.errors.resize(static_cast<size_t>(l.pages));
      l.left = l.pages;
      order_.push_back(i);
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return letters_[a].pages > letters_[b].pages; });
    for (size_t i : order_) {
      for (int p = 0; p < letters_[i].pages; ++p) units_.push_back({i, p});
    }
  }

  size_t pages() const { return units_.size(); }

  void work(tesseract::TessBaseAPI& api) {
    size_t openLetter = SIZE_MAX;
    std::unique_ptr<poppler::document> doc;
    for (size_t u = next_++; u < units_.size(); u = next_++) {
      auto [i, p] = units_[u];
      Letter& l = letters_[i];
      std::string text;
      std::string why = guarded([&]() -> base::Error {
        if (openLetter != i) {
          doc.reset(openDocument(l.job->pdf));
          openLetter = i;
        }
        std::unique_ptr<poppler::page> page(doc ? doc->create_page(p) : nullptr);
        if (!page) return onPage("no se pudo leer la página", p + 1);
        return pageText(api, *page, p + 1, text);
      });
      base::UniqueLock lock(mu_);
      l.texts[static_cast<size_t>(p)] = std::move(text);
      l.errors[static_cast<size_t>(p)] = std::move(why);
      if (--l.left > 0) continue;
      lock.unlock();
      std::string outcome = finishLetter(l);
      lock.lock();
      outcomes_[i] = {true, outcome, !outcome.empty()};
      done_.notify_all();
    }
  }

  // The protocol line of job i, once it is finished.
  std::string report(size_t i) {
    base::UniqueLock lock(mu_);
    while (!outcomes_[i].finished) done_.wait(lock);
    const Outcome& o = outcomes_[i];
    std::string n = std::to_string(i + 1);
    return o.failed ? "ERR " + n + " " + o.message : "OK " + n;
  }

 private:
  // The first page that failed fails the letter, as when its pages are read in order;
  // otherwise its text is written. Called once all its pages are done, so nothing else
  // touches the letter.
  static std::string finishLetter(Letter& l) {
    std::string text;
    for (size_t p = 0; p < l.texts.size(); ++p) {
      if (!l.errors[p].empty()) return l.errors[p];
      text += l.texts[p];
    }
    l.texts.clear();
    return guarded([&] { return base::writeFileAtomic(base::pathFromText(l.job->txt), text); });
  }

  struct Outcome {
    bool finished = false;
    std::string message;
    bool failed = false;
  };
  std::vector<Letter> letters_;  // texts, errors and left guarded by mu_ while pages run
  std::vector<size_t> order_;
  std::vector<std::pair<size_t, int>> units_;  // (letter, page), in the order handed out
  std::atomic<size_t> next_{0};
  base::Mutex mu_;
  base::CondVar done_;
  std::vector<Outcome> outcomes_ GUARDED_BY(mu_);
};

// The engines, one thread each, every one started and then reading pages until none is left.
class Crew {
 public:
  Crew(size_t engines, Pool& pool) : pending_(engines) {
    for (size_t t = 0; t < engines; ++t) {
      threads_.emplace_back([this, &pool] {
        tesseract::TessBaseAPI api;
        bool ok = startEngine(api);
        {
          base::MutexLock lock(mu_);
          if (ok && language_.empty()) language_ = api.GetInitLanguagesAsString();
          --pending_;
        }
        started_.notify_all();
        if (ok) pool.work(api);
      });
    }
  }
  ~Crew() { join(); }

  // The language of the first engine that started, or empty once none could.
  std::string language() {
    base::UniqueLock lock(mu_);
    while (language_.empty() && pending_ != 0) started_.wait(lock);
    return language_;
  }

  void join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  base::Mutex mu_;
  base::CondVar started_;
  std::string language_ GUARDED_BY(mu_);
  size_t pending_ GUARDED_BY(mu_);  // engines still starting
  std::vector<std::thread> threads_;
};

}  // namespace

int workerMain(const std::string& listFile) {
  setUpWorkerProcess();
  poppler::set_debug_error_function(collectPoppler, nullptr);

  auto [jobs, err] = readList(listFile);
  Pool pool(jobs);
  // All engines start at once rather than one before the others; at least one starts, to
  // tell whether the language data is there.
  Crew crew(std::max<size_t>(1, std::min(usableCores(), pool.pages())), pool);
  std::string language = crew.language();
  if (language.empty()) {
    emit(std::string("FATAL ") + kNoSpanishModel);
    return 3;
  }
  emit("LANG " + language);
  if (err) {
    std::fprintf(stderr, "no se pudo leer la lista: %s\n", err.message().c_str());
    return 1;
  }
  for (size_t i = 0; i < jobs.size(); ++i) emit(pool.report(i));
  crew.join();
  emit("DONE");
  return 0;
}

}  // namespace orvelo::reader
