// The OCR worker run in this process on real letters and on broken PDFs, with its output
// captured as the runner would read it.
#include "reader/reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/parser.hpp"
#include "reader/page.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::reader {
namespace {

namespace fs = std::filesystem;
using testing::dataPath;
using testing::slurp;
using testing::spit;

struct Output {
  int code = -1;
  std::vector<std::string> lines;
};

// The test binary doubles as the worker process: started on this one test with
// ORVELO_TEST_OCR_LIST set, it runs the worker on that list and ends with its exit code.
// The output travels through a real file descriptor, as to the runner. Disabled by name, so
// that only the cases that start it run it.
TEST(OcrWorkerProcess, DISABLED_Run) {
  const char* list = std::getenv("ORVELO_TEST_OCR_LIST");
  ASSERT_NE(list, nullptr) << "only the worker process of the other tests";
  // The test framework has written to stdout already; the worker's lines go to a file.
  std::fflush(stdout);
  int fd = open(std::getenv("ORVELO_TEST_OCR_OUT"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  std::_Exit(workerMain(list));
}

// Runs the worker on `list` in a child process and reads what it printed.
Output runWorker(const fs::path& list, const fs::path& folder,
                 const std::vector<std::string>& env = {}) {
  fs::path captured = folder / "stdout.txt";
  std::vector<std::string> vars{"ORVELO_TEST_OCR_LIST=" + list.string(),
                                "ORVELO_TEST_OCR_OUT=" + captured.string()};
  vars.insert(vars.end(), env.begin(), env.end());
  for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string only = "--gtest_filter=OcrWorkerProcess.DISABLED_Run";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), only.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Output out;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return out;
  int status = 0;
  waitpid(pid, &status, 0);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string text = slurp(captured);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
  return out;
}

// A small PDF of blank Letter pages with correct cross references, plus any extra objects
// (numbered after the pages) and trailer entries.
std::string makePDF(int pages, const std::vector<std::string>& extra = {},
                    const std::string& trailer = "",
                    const std::string& page = "/MediaBox [0 0 612 792]") {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R " + page + " >>");
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Encrypted with the standard handler under a user password that is not empty: the
// password checks do not match the empty one.
std::string encryptedPDF() {
  std::string hex(64, 'A');
  return makePDF(
      1, {"<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44 /O <" + hex + "> /U <" + hex + "> >>"},
      "/Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
      "<00112233445566778899AABBCCDDEEFF>]");
}

int separators(const std::string& text) {
  int n = 0;
  for (size_t at = 0; (at = text.find("=====PAGE=====\r\n", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(OcrWorker, ReadsLettersInListOrderAndReportsEachBadPDF) {
  testing::TempDir dir;
  fs::path in = dir.path() / "in", out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  spit(in / "no_pdf.pdf", "esto no es un PDF\n");
  spit(in / "sin_paginas.pdf", makePDF(0));
  spit(in / "cifrado.pdf", encryptedPDF());
  std::vector<std::pair<fs::path, fs::path>> jobs = {
      {dataPath("ocr/worker_oficio_17.pdf"), out / "17.txt"},
      {in / "no_pdf.pdf", out / "no_pdf.txt"},
      {in / "sin_paginas.pdf", out / "sin_paginas.txt"},
      {in / "cifrado.pdf", out / "cifrado.txt"},
      {in / "no_existe.pdf", out / "no_existe.txt"},
      {dataPath("ocr/worker_oficio_02.pdf"), out / "02.txt"},
  };
  // A byte-order mark, CR LF ends, empty lines and a line without its text path, all read
  // as the Windows script reads them.
  std::string list = "\xEF\xBB\xBF";
  for (const auto& [pdf, txt] : jobs) list += pdf.string() + "|" + txt.string() + "\r\n\n";
  list += in.string() + "/sin_barra.pdf\n";
  spit(dir.path() / "lista.txt", list);

  Output o = runWorker(dir.path() / "lista.txt", dir.path());
  EXPECT_EQ(o.code, 0);
  ASSERT_EQ(o.lines.size(), 9u);
  EXPECT_EQ(o.lines[0], "LANG spa");
  EXPECT_EQ(o.lines[1], "OK 1");
  EXPECT_EQ(o.lines[2].rfind("ERR 2 no se pudo abrir el PDF", 0), 0u) << o.lines[2];
  EXPECT_EQ(o.lines[3], "ERR 3 el PDF no tiene páginas");
  EXPECT_EQ(o.lines[4], "ERR 4 el PDF está protegido con contraseña");
  EXPECT_EQ(o.lines[5].rfind("ERR 5 no se pudo abrir el PDF", 0), 0u) << o.lines[5];
  EXPECT_EQ(o.lines[6], "OK 6");
  EXPECT_EQ(o.lines[7], "ERR 7 la línea de la lista no tiene la forma PDF|TXT");
  EXPECT_EQ(o.lines[8], "DONE");
  for (const std::string& l : o.lines) {
    EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << "one message per line";
  }
  EXPECT_FALSE(fs::exists(out / "no_pdf.txt"));
  EXPECT_FALSE(fs::exists(out / "cifrado.txt"));

  std::string two = slurp(out / "02.txt"), seventeen = slurp(out / "17.txt");
  EXPECT_EQ(separators(two), 1);
  EXPECT_EQ(separators(seventeen), 2);
  for (const std::string* text : {&two, &seventeen}) {
    EXPECT_EQ(text->find("\r\n\r\n"), std::string::npos) << "no empty lines";
    for (size_t at = 0; (at = text->find('\n', at)) != std::string::npos; ++at)
      ASSERT_EQ((*text)[at - 1], '\r') << "every line ends in CR LF";
  }
  auto letter = parser::ParseOficio(two);
  ASSERT_EQ(letter.size(), 2u);
  EXPECT_EQ(letter[0].Oficio, "110/G/13803/2024");
  // Accents are the least sure part of a reading; the names are compared folded.
  EXPECT_EQ(parser::fold(letter[0].Nombre), "JAVIER TAPIA ARELLANO");
  EXPECT_EQ(letter[0].RFC, "TAAJ660621TP7");
  EXPECT_EQ(parser::fold(letter[1].Nombre), "MARTIN LEON ARELLANO");
  EXPECT_EQ(letter[1].CURP, "LEAM620328HSPNRR95");
  auto update = parser::ParseOficio(seventeen);
  ASSERT_FALSE(update.empty());
  EXPECT_EQ(update[0].Oficio, "110/A/24291/2025");
}

// The pages of a letter are read by several engines at once, the longest letter first;
// each text still comes out with its pages in order, the same as one engine reads it.
TEST(OcrWorker, PagesReadAtOnceComeOutInOrder) {
  testing::TempDir dir;
  std::string list;
  for (const char* name : {"02", "17"}) {
    for (const char* run : {"one", "many"}) {
      fs::create_directories(dir.path() / run);
      list += dataPath(std::string("ocr/worker_oficio_") + name + ".pdf").string() + "|" +
              (dir.path() / run / (std::string(name) + ".txt")).string() + "\n";
    }
  }
  spit(dir.path() / "lista.txt", list);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors";
  Output many = runWorker(dir.path() / "lista.txt", dir.path());
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &all)) continue;
    CPU_SET(c, &one);
    break;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Output single = runWorker(dir.path() / "lista.txt", dir.path() / "one");
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  const std::vector<std::string> reports = {"LANG spa", "OK 1", "OK 2", "OK 3", "OK 4", "DONE"};
  EXPECT_EQ(many.lines, reports);
  EXPECT_EQ(single.lines, reports);
  for (const char* name : {"02.txt", "17.txt"}) {
    EXPECT_EQ(slurp(dir.path() / "one" / name), slurp(dir.path() / "many" / name)) << name;
  }
  std::string seventeen = slurp(dir.path() / "many" / "17.txt");
  // The letterhead opens the first page; the second page's text follows the first mark.
  EXPECT_EQ(seventeen.rfind("SECRETAR", 0), 0u);
  size_t second = seventeen.find("En virtud de lo anterior");
  EXPECT_NE(second, std::string::npos);
  EXPECT_GT(second, seventeen.find("=====PAGE====="));
}

TEST(OcrWorker, ReadsAtMostEightPages) {
  testing::TempDir dir;
  std::string list;
  for (int pages : {12, 500}) {
    fs::path pdf = dir.path() / (std::to_string(pages) + ".pdf");
    spit(pdf, makePDF(pages));
    list += pdf.string() + "|" + (dir.path() / (std::to_string(pages) + ".txt")).string() + "\n";
  }
  spit(dir.path() / "lista.txt", list);
  Output o = runWorker(dir.path() / "lista.txt", dir.path());
  EXPECT_EQ(o.lines, (std::vector<std::string>{"LANG spa", "OK 1", "OK 2", "DONE"}));
  // Blank pages hold no line, only their separators.
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "=====PAGE=====\r\n";
  EXPECT_EQ(slurp(dir.path() / "12.txt"), eight);
  EXPECT_EQ(slurp(dir.path() / "500.txt"), eight);
}

TEST(OcrWorker, MissingLanguageDataIsFatalAndNamesThePackage) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "tessdata");
  spit(dir.path() / "lista.txt", "a.pdf|a.txt\n");
  Output o = runWorker(dir.path() / "lista.txt", dir.path(),
                       {"TESSDATA_PREFIX=" + (dir.path() / "tessdata").string()});
  EXPECT_EQ(o.code, 3);
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].rfind("FATAL ", 0), 0u);
  EXPECT_NE(o.lines[0].find("tesseract-ocr-spa"), std::string::npos);
}

TEST(OcrWorker, UnreadableListEndsAfterTheLanguageLine) {
  testing::TempDir dir;
  Output o = runWorker(dir.path() / "no_existe.txt", dir.path());
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.lines, (std::vector<std::string>{"LANG spa"}));
}

TEST(OcrWorker, RenderWidth) {
  struct Case {
    double w, h;
    int maxDim, want;
  } cases[] = {
      {612, 792, 10000, 2550},   // Letter
      {612, 792, 2600, 2009},    // the taller side held to the engine's limit
      {595, 842, 10000, 2550},   // A4
      {792, 612, 10000, 2550},   // a page shown sideways
      {612, 100000, 10000, 61},  // a freak strip stays within the limit
      {0, 792, 10000, 13},       // no width: taken as one point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderWidth(c.w, c.h, c.maxDim), c.want) << c.w << "x" << c.h << " " << c.maxDim;
  }
}

TEST(OcrWorker, RendersThePageAsShown) {
  struct Case {
    std::string page;
    int maxDim, width, height;
  } cases[] = {
      {"/MediaBox [0 0 612 792]", 10000, 2550, 3300},
      {"/MediaBox [0 0 595 842]", 10000, 2550, 3608},
      // Turned by the page's own rotation: the width rule goes by the page as shown.
      {"/MediaBox [0 0 612 792] /Rotate 90", 10000, 2550, 1970},
      {"/MediaBox [0 0 612 792] /Rotate 270", 10000, 2550, 1970},
      {"/MediaBox [0 0 612 792] /Rotate 180", 10000, 2550, 3300},
      {"/MediaBox [0 0 612 792]", 2600, 2009, 2600},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    spit(dir.path() / "p.pdf", makePDF(1, {}, "", c.page));
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file((dir.path() / "p.pdf").string()));
    ASSERT_TRUE(doc);
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    ASSERT_TRUE(page);
    double dpi = 0;
    poppler::image img = renderPage(*page, c.maxDim, dpi);
    EXPECT_EQ(img.width(), c.width);
    EXPECT_NEAR(img.height(), c.height, 1);
  }
}

// A gray page drawn pixel by pixel.
PixPtr grayPage(int width, int height, const std::function<int(int, int)>& level) {
  PixPtr pix(pixCreate(width, height, 8));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixSetPixel(pix.get(), x, y, level(x, y));
  }
  return pix;
}

// The engine is handed our one-bit page instead of thresholding the gray one itself, so ours
// must be the very one it would make, page for page.
TEST(OcrWorker, CleanPageTakesSpecksNotLoneLetters) {
  constexpr int kW = 600, kH = 400;
  std::vector<unsigned char> gray(kW * kH, 250);
  auto ink = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) gray[static_cast<size_t>(y) * kW + x] = 20;
  };
  ink(100, 100, 8, 8);    // a speck
  ink(300, 100, 12, 12);  // a large one
  ink(100, 250, 16, 18);  // a one-letter word («a», «o») of the smallest print
  ink(300, 250, 5, 21);   // a letter's stem whose faint bars the one-bit copy lost
  PixPtr page = cleanPage(gray.data(), kW, kH, kW);
  ASSERT_TRUE(page);
  auto at = [&](int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(page.get(), x, y, &v);
    return v;
  };
  EXPECT_EQ(at(104, 104), 255u);
  EXPECT_EQ(at(306, 106), 255u);
  EXPECT_LT(at(108, 259), 100u);
  EXPECT_LT(at(302, 260), 100u);
}

TEST(OcrWorker, HandsTheEngineItsOwnThresholding) {
  tesseract::TessBaseAPI api;
  ASSERT_EQ(api.Init(nullptr, "spa", tesseract::OEM_LSTM_ONLY), 0);
  auto stripes = [](int x, int y) { return (y / 7) % 3 == 0 && x % 40 < 30 ? 40 + x % 17 : 230; };
  struct Case {
    const char* name;
    PixPtr gray;
  };
  std::vector<Case> cases;
  cases.push_back({"dark print on shaded paper", grayPage(300, 200, [](int x, int y) {
                     return (x / 5 + y / 9) % 4 == 0 ? 30 + y % 50 : 180 + (x * 70) / 300;
                   })});
  cases.push_back({"light print on a dark page",
                   grayPage(300, 200, [&](int x, int y) { return 255 - stripes(x, y); })});
  cases.push_back({"as much ink as paper", grayPage(200, 100, [](int x, int) {
                     return x < 100 ? 20 + x % 3 : 240 - x % 5;
                   })});
  cases.push_back({"a blank page", grayPage(120, 80, [](int, int) { return 255; })});
  cases.push_back({"one gray level", grayPage(120, 80, [](int, int) { return 128; })});
  cases.push_back(
      {"two levels only", grayPage(120, 80, [](int x, int) { return x < 10 ? 0 : 255; })});
  // A letter's first page, drawn and cleaned as the worker does.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(dataPath("ocr/worker_oficio_02.pdf").string()));
  ASSERT_TRUE(doc);
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  ASSERT_TRUE(page);
  double dpi = 0;
  poppler::image img = renderPage(*page, 10000, dpi);
  cases.push_back({"a letter", cleanPage(reinterpret_cast<const unsigned char*>(img.const_data()),
                                         img.width(), img.height(), img.bytes_per_row())});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.gray);
    api.SetImage(c.gray.get());
    api.SetSourceResolution(300);
    PixPtr theirs(api.GetThresholdedImage());
    PixPtr ours = engineBinary(c.gray.get());
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(ours);
    l_int32 same = 0;
    ASSERT_EQ(pixEqual(theirs.get(), ours.get(), &same), 0);
    EXPECT_TRUE(same);
  }
  api.End();
}

}  // namespace
}  // namespace orvelo::reader
