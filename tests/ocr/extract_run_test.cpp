/*
 * Runs extractRows on an account folder built in a temporary directory and checks what it leaves
 * behind: the run's extract, the accumulated extract, the text cache, the names written into the
 * download rows, and the progress and log lines. A fake worker stands in for the OCR program and
 * notes the letters it reads in a trace file, so a test can tell a fresh read from a cached text.
 * Tests that must not need a worker set a command that cannot start. The OCR command and the
 * rename hook outlive a single call, so a test that sets them while others depend on the default
 * has to put them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "ocr/extract_csv.hpp"
#include "ocr/ocr.hpp"
#include "parser/parser.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::ocr {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;
using testing::dataPath;
using testing::FakeWorker;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Becomes part of the name of the run's extract: "Extracto de oficios 2025-03-07 0930.csv".
constexpr const char* kStamp = "2025-03-07 0930";
constexpr const char* kUnreadable = "No se pudo leer el texto del oficio";
// The words about blocked persons are what get a row selected; a notice without them is passed
// over.
constexpr const char* kAviso = "Lista de Personas Bloqueadas (actualización)";

// Holds one account folder and records everything the extraction reports. The recorded phases, log
// lines and sums pile up over all calls of extract in a test, so a test that runs it again and
// looks at them must clear them first.
class Extraction : public ::testing::Test {
 protected:
  // The trace path goes into the environment here, before a test body can start a worker.
  Extraction()
      : acc_(dir_.path() / "Cuenta"),
        tmp_(dir_.path()),
        trace_("OCR_TRACE", base::pathText(dir_.path() / "trace")) {
    fs::create_directories(acc_);
  }

  // A letter at `rel` below the account folder; with `text`, the copying worker reads it
  // as that text.
  std::string letter(const std::string& rel, const std::optional<std::string>& text = {},
                     const std::string& bytes = "%PDF-1.4\n%fake letter\n") {
    fs::path p = at(rel);
    fs::create_directories(p.parent_path());
    spit(p, bytes);
    // Without this file beside the letter the copying worker finds no text, and the letter ends up
    // as an unreadable one.
    if (text) spit(fs::path(p).replace_extension(".ocr"), *text);
    return base::pathText(p);
  }
  // The fields follow the order of a download row. The last one, index 6, starts empty; the
  // extraction puts the names found in the letter there.
  static download_log::DownloadRow row(const std::string& archivo,
                                       const std::string& estado = "Descargado",
                                       const std::string& aviso = kAviso,
                                       const std::string& id = "123") {
    return {"07/03/2025", aviso, id, "Oficio " + id, archivo, estado, ""};
  }
  // A file below the account folder, named with the system's separator as the job names it.
  fs::path at(const std::string& rel) const {
    // Traces and rows are compared as text, so the separators must match and not just the place
    // they lead to.
    return (acc_ / base::pathFromText(rel)).make_preferred();
  }
  // A path below the account folder as the extracts show it: with the system's separator.
  static std::string shown(const std::string& rel) {
    return base::pathText(base::pathFromText(rel).make_preferred());
  }
  // The cache repeats the letter's path below the account: "Aviso 1/Nuevo.pdf" has its text in
  // "_texto_oficios/Aviso 1/Nuevo.txt".
  fs::path cache(const std::string& rel) const { return acc_ / "_texto_oficios" / rel; }

  ExtractResult extract(std::vector<download_log::DownloadRow>& rows) {
    base::Reporter report{[this](const std::string& phase) { phases_.push_back(phase); },
                          [this](int64_t total, int64_t done) {
                            // The reporter gets increments, not running totals, so they are summed
                            // here and also kept call by call in adds_.
                            total_ += total;
                            done_ += done;
                            adds_.push_back({total, done});
                          },
                          [this](const std::string& line) { log_.push_back(line); }};
    return extractRows(acc_, kStamp, rows, report);
  }

  // Reads an extract back as records without its heading, so index 0 is the first data row. The
  // byte order mark is three bytes long and must be cut off, or it would stick to the first
  // heading.
  Records csv(const fs::path& p) const {
    std::string data = slurp(p);
    EXPECT_TRUE(data.starts_with(base::kUtf8Bom)) << p;
    Records recs = readCSVLenient(std::string_view(data).substr(3));
    EXPECT_FALSE(recs.empty());
    if (!recs.empty()) recs.erase(recs.begin());
    return recs;
  }
  fs::path runExtract() const {
    return acc_ / (std::string("Extracto de oficios ") + kStamp + ".csv");
  }
  fs::path accumulated() const { return acc_ / "Extracto de oficios (acumulado).csv"; }
  std::vector<std::string> traced() const {
    std::vector<std::string> out;
    // The trace exists only once a worker has written to it; no file counts as no letters read.
    if (!fs::exists(dir_.path() / "trace")) return out;
    std::string all = slurp(dir_.path() / "trace");
    for (size_t start = 0; start < all.size();) {
      size_t nl = all.find('\n', start);
      out.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  // Compares whole lines, so the mark at the start and the ending must match too.
  bool logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // Must stay the first member: acc_, tmp_ and trace_ are built from its path, and members are
  // initialised in the order they are declared. Being destroyed last, it also outlives them.
  TempDir dir_;
  fs::path acc_;
  testing::SystemTemp tmp_;
  testing::EnvGuard trace_;
  std::vector<std::string> phases_, log_;
  std::vector<std::pair<int64_t, int64_t>> adds_;
  int64_t total_ = 0, done_ = 0;
};

// Ten rows, five of them selected. The extension may be in capitals and the notice may differ in
// case and accents, but the state may not: "descargado" is passed over. A letter cut short is
// still read, while a failed download, another notice and an archive are not.
TEST_F(Extraction, SelectsTheDownloadedLettersAboutBlockedPersons) {
  FakeWorker worker;
  // Starts with the archive signature, so "Disfrazado.pdf" is refused for its content although its
  // name ends in .pdf.
  std::string zipBytes = std::string(archive::zipSig) + "rest of an archive";
  std::vector<download_log::DownloadRow> rows = {
      row(letter("Aviso 1/Oficio 1.pdf"), "Descargado"),
      row(letter("Aviso 1/Oficio 2.pdf"), "Ya existía"),
      row(letter("Aviso 2/Oficios/Oficio 3.PDF"), "Extraído de Oficios.zip"),
      row(letter("Aviso 2/Oficio 4.pdf"), "Incompleto (el portal entregó el archivo cortado)"),
      row(letter("Aviso 2/Oficio 5.pdf"), "ERROR: no se pudo descargar"),
      row(letter("Aviso 2/Oficios.zip", {}, zipBytes), "Descargado"),
      row(letter("Aviso 3/Disfrazado.pdf", {}, zipBytes), "Descargado"),
      row(letter("Aviso 3/Otro.pdf"), "Descargado", "Avisos generales"),
      row(letter("Aviso 4/Oficio 6.pdf"), "Descargado", "Actualización de PERSONAS BLOQUEÁDAS"),
      row(letter("Aviso 4/Oficio 7.pdf"), "descargado"),
  };
  // A value to lose: it must survive both in the rows passed over and in the selected ones, whose
  // letters give no names.
  for (auto& r : rows) r[download_log::kNombreOficio] = "previo";
  ExtractResult res = extract(rows);

  const std::vector<std::string> selected = {"Aviso 1/Oficio 1.pdf", "Aviso 1/Oficio 2.pdf",
                                             "Aviso 2/Oficios/Oficio 3.PDF", "Aviso 2/Oficio 4.pdf",
                                             "Aviso 4/Oficio 6.pdf"};
  std::vector<std::string> wantTrace;
  for (const auto& s : selected) wantTrace.push_back(base::pathText(at(s)));
  EXPECT_EQ(traced(), wantTrace);
  // The count is of extract rows, not of persons: each of the five letters without text adds one.
  EXPECT_EQ(res.count, 5);
  EXPECT_EQ(res.problem, "");
  EXPECT_EQ(total_, 5);
  EXPECT_EQ(done_, 5);
  EXPECT_TRUE(logged("✖ OCR Oficio 3.PDF: sin texto"));
  EXPECT_TRUE(logged("✖ OCR Oficio 6.pdf: sin texto"));
  EXPECT_EQ(log_.back(), "✔ Extracto de oficios: 5 registro(s)");

  // Letters without text each still get a row that says so.
  Records got = csv(runExtract());
  // Must stop the test on a mismatch, because the loop below uses the same index for selected.
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i) {
    // Ten empty columns that would come from the letter, then five filled from the download row
    // and the run, which makes the fifteen columns of the heading.
    std::vector<std::string> want(10, "");
    want.insert(want.end(), {"123", "07/03/2025", "Oficio 123", kUnreadable, shown(selected[i])});
    EXPECT_EQ(got[i], want);
  }
  // There was no accumulated extract before, so after a first run it holds just the rows of that
  // run.
  EXPECT_EQ(csv(accumulated()), got);
  for (const auto& r : rows) EXPECT_EQ(r[download_log::kNombreOficio], "previo");
}

// Fixes the exact bytes, which the parsed comparisons elsewhere cannot see: the byte order mark,
// quotes around every field even when empty, and CRLF after each line, the last one included.
TEST_F(Extraction, RunExtractBytes) {
  FakeWorker worker;
  std::vector<download_log::DownloadRow> rows = {row(letter("Aviso 1/Oficio 1.pdf"))};
  extract(rows);
  EXPECT_EQ(slurp(runExtract()),
            "\xEF\xBB\xBF\"Fecha del oficio\",\"Nombre\",\"Alias\",\"RFC\",\"CURP\","
            "\"Fecha de nacimiento\",\"Acción\",\"Detalle\",\"No. de oficio\",\"Acuerdo\","
            "\"ID aviso\",\"Fecha del aviso\",\"Documento\",\"Revisar\",\"Archivo\"\r\n"
            "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"123\",\"07/03/2025\","
            "\"Oficio 123\",\"No se pudo leer el texto del oficio\",\"" +
                shown("Aviso 1/Oficio 1.pdf") + "\"\r\n");
}

// A cached text is reused when its file is larger than 50 bytes, so 51 is kept and 50 is read
// again. Whether a letter counts as unreadable is decided on the trimmed text instead: "Espacios"
// has 3 + 49 + 4 = 56 bytes on disk and is reused, yet only 49 remain after trimming and its row
// is marked.
TEST_F(Extraction, TextCachePlacesAndSizes) {
  std::string text = slurp(dataPath("ocr/letter_one_person.txt"));
  // Only "Corto" and "Nuevo" have a text for the worker; the other two must do with what the cache
  // holds.
  std::vector<download_log::DownloadRow> rows = {
      row(letter("Aviso 1/Leido.pdf")), row(letter("Aviso 1/Corto.pdf", text)),
      row(letter("Aviso 1/Espacios.pdf")), row(letter("Aviso 1/Nuevo.pdf", text))};
  spit(cache("Aviso 1/Leido.txt"), std::string(51, 'x'));                          // reused
  spit(cache("Aviso 1/Corto.txt"), std::string(50, 'x'));                          // read again
  spit(cache("Aviso 1/Espacios.txt"), "   " + std::string(49, 'y') + "\r\n\r\n");  // reused
  FakeWorker worker;
  ExtractResult res = extract(rows);

  EXPECT_EQ(traced(), (std::vector<std::string>{base::pathText(at("Aviso 1/Corto.pdf")),
                                                base::pathText(at("Aviso 1/Nuevo.pdf"))}));
  EXPECT_EQ(slurp(cache("Aviso 1/Corto.txt")), text);
  EXPECT_EQ(slurp(cache("Aviso 1/Nuevo.txt")), text);
  // Progress counts the letters still to be read, not the four selected.
  EXPECT_EQ(total_, 2);
  Records got = csv(runExtract());
  // Gives the review column of the first row for a letter, or a text no extract contains when the
  // letter has no row.
  auto revisarOf = [&](const std::string& archivo) {
    for (const auto& r : got) {
      if (r[kColArchivo] == shown(archivo)) return r[kColRevisar];
    }
    return std::string("(sin fila)");
  };
  EXPECT_EQ(revisarOf("Aviso 1/Espacios.pdf"), kUnreadable);  // 49 bytes once trimmed
  EXPECT_NE(revisarOf("Aviso 1/Leido.pdf"), kUnreadable);
  EXPECT_NE(revisarOf("Aviso 1/Corto.pdf"), "(sin fila)");
  EXPECT_EQ(res.count, static_cast<int64_t>(got.size()));

  // Once every letter has its text, no worker is started at all.
  fs::remove(dir_.path() / "trace");
  phases_.clear();
  adds_.clear();
  // This command cannot start, so any attempt to use it would show up as a problem in the result.
  ocr::setOcrCommand({base::pathText(dir_.path() / "no-such-worker")});
  ExtractResult again = extract(rows);
  EXPECT_EQ(again.problem, "");
  EXPECT_TRUE(phases_.empty());
  EXPECT_TRUE(adds_.empty());
  // The second run rewrites the same extract, because the stamp has not changed, and must give the
  // same rows from cached text alone.
  EXPECT_EQ(csv(runExtract()), got);
}

// The worker's note beside a key it changed lives in the cached text itself, so a letter
// read in an earlier run still shows its changed key flagged, and never the note.
TEST_F(Extraction, CachedTextKeepsTheNotesOfChangedKeys) {
  // The letter gets no text for a worker; what it says comes only from the cached file written
  // next.
  std::vector<download_log::DownloadRow> rows = {row(letter("Aviso 1/Oficio 1.pdf"))};
  spit(cache("Aviso 1/Oficio 1.txt"),
       "Ciudad de México, a 7 de marzo de 2025\r\nOficio No. 110/G/12345/2025\r\n"
       "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\r\n1. JUAN PEREZ LOPEZ PELJ800101AA8 "
       "⟦OCR: PELJ8OO1O1AA8⟧ PELJ800101HDFRPN01\r\n=====PAGE=====\r\n");
  // With no usable worker, the values below can only come from the cache.
  ocr::setOcrCommand({base::pathText(dir_.path() / "no-such-worker")});
  extract(rows);
  Records got = csv(runExtract());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][kColNombre], "JUAN PEREZ LOPEZ");
  // The key stands as corrected, with zeros where the note has the letter O.
  EXPECT_EQ(got[0][kColRFC], "PELJ800101AA8");
  EXPECT_EQ(got[0][kColCURP], "PELJ800101HDFRPN01");
  // Only the RFC carries a note, so the CURP beside it is not flagged.
  EXPECT_EQ(got[0][kColRevisar], "RFC dudoso (OCR)");
  EXPECT_EQ(rows[0][6], "JUAN PEREZ LOPEZ");
}

TEST_F(Extraction, LettersOutsideTheAccountFolderKeepTheirTextInTheCache) {
  FakeWorker worker;
  // Beside the account folder, not below it, so the letter has no relative path inside the
  // account.
  fs::path outside = dir_.path() / "fuera" / "Oficio.pdf";
  fs::create_directories(outside.parent_path());
  spit(outside, "%PDF-1.4\n");
  std::string text = slurp(dataPath("ocr/letter_one_person.txt"));
  spit(dir_.path() / "fuera" / "Oficio.ocr", text);
  std::vector<download_log::DownloadRow> rows = {row(base::pathText(outside))};
  extract(rows);
  // The text must not be written next to a letter outside the account.
  EXPECT_FALSE(fs::exists(dir_.path() / "fuera" / "Oficio.txt"));
  // The root is taken off first: joining an absolute path with / would discard the cache folder on
  // the left. A letter in /x/fuera thus has its text in _texto_oficios/x/fuera.
  fs::path inCache = acc_ / "_texto_oficios" / outside.relative_path();
  EXPECT_EQ(slurp(inCache.replace_extension(".txt")), text);
  // With no path relative to the account, the extract shows the full one.
  EXPECT_EQ(csv(runExtract()).at(0)[kColArchivo], base::pathText(outside));
}

// Three reads give four phases, because "0 de 3" is announced before the first one. The total
// comes once, up front, and then each letter adds one, even though none of them yields any text.
TEST_F(Extraction, ProgressOfThreeReads) {
  FakeWorker worker;
  std::vector<download_log::DownloadRow> rows = {row(letter("A/1.pdf")), row(letter("A/2.pdf")),
                                                 row(letter("A/3.pdf"))};
  extract(rows);
  EXPECT_EQ(phases_, (std::vector<std::string>{
                         "Leyendo oficios (OCR) 0 de 3…", "Leyendo oficios (OCR) 1 de 3…",
                         "Leyendo oficios (OCR) 2 de 3…", "Leyendo oficios (OCR) 3 de 3…"}));
  EXPECT_EQ(adds_, (std::vector<std::pair<int64_t, int64_t>>{{3, 0}, {0, 1}, {0, 1}, {0, 1}}));
}

// Two ways for the OCR to break down: a worker that never starts and one that gives up after the
// first letter. In both the extraction goes on and still writes a row for each letter, with the
// cause in the result and in the log.
TEST_F(Extraction, OcrThatCannotWork) {
  struct Case {
    const char* name;
    std::vector<std::string> command;  // empty: the fake worker's commands below
    std::vector<std::string> worker;
    // Letters finished before the breakdown: none when the worker never starts, one when "OK 1"
    // comes before the fatal line.
    int64_t done;
    std::string error;  // empty: only "starts with" is checked
  };
  const std::vector<Case> cases = {
      {"cannot start", {"/no/such/worker"}, {}, 0, ""},
      {"fatal after one letter",
       {},
       {"put LANG es\\nOK 1\\nFATAL sin memoria\\n", "exit 3"},
       1,
       "sin memoria"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so what the previous one recorded has to go.
    log_.clear();
    total_ = done_ = 0;
    // Built only for the cases that need it, and destroyed at the end of each turn of the loop.
    std::optional<FakeWorker> worker;
    if (c.command.empty()) {
      worker.emplace(c.worker);
    } else {
      ocr::setOcrCommand(c.command);
    }
    std::vector<download_log::DownloadRow> rows = {row(letter("A/1.pdf")), row(letter("A/2.pdf"))};
    ExtractResult res = extract(rows);
    // Back to the default command, so that the next case or test does not inherit this one.
    ocr::setOcrCommand({});
    const std::string prefix = "no se pudo leer el texto de los oficios: ";
    EXPECT_TRUE(res.problem.starts_with(prefix)) << res.problem;
    // The min keeps substr from throwing when the problem is shorter than the prefix, so a wrong
    // message fails the checks instead of ending the test.
    std::string error = res.problem.substr(std::min(prefix.size(), res.problem.size()));
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(logged("✖ OCR: " + error));
    // Both letters are announced before the worker is tried, so the total is 2 even when nothing
    // can be read.
    EXPECT_EQ(total_, 2);
    EXPECT_EQ(done_, c.done);
    Records got = csv(runExtract());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][kColRevisar], kUnreadable);
    EXPECT_EQ(res.count, 2);
  }
}

// The same person under the same letter number gets one row, even when the letter arrives twice.
// Expected numbers are worked out from the parser's own records, so the test does not depend on
// how many persons the sample letter names.
TEST_F(Extraction, OnePersonOneRowPerLetterNumber) {
  std::string four = slurp(dataPath("ocr/letter_four_persons.txt"));
  std::string one = slurp(dataPath("ocr/letter_one_person.txt"));
  auto records = parser::ParseOficio(four, {"Oficio 1"});
  std::vector<std::string> names;
  for (const auto& r : records) {
    if (!r.Nombre.empty()) names.push_back(r.Nombre);
  }
  // With a single name the joining with "; " would go unchecked.
  ASSERT_GE(names.size(), 2u) << "the letter must name several persons";
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : "; ") + n;

  FakeWorker worker;
  // The first two rows hold the same letter under the same notice, so the second is a pure copy;
  // the third is a different letter.
  std::vector<download_log::DownloadRow> rows = {
      row(letter("A/Primera.pdf", four), "Descargado", kAviso, "1"),
      row(letter("B/Copia.pdf", four), "Descargado", kAviso, "1"),
      row(letter("C/Otra.pdf", one), "Descargado", kAviso, "2")};
  ExtractResult res = extract(rows);
  Records got = csv(runExtract());

  std::set<std::string> keys;
  size_t firstRows = 0;
  for (const auto& r : records) {
    // Records without a name always count, and the short circuit keeps their keys out of the set.
    // Named ones count only the first time their key of letter number, name and RFC is seen.
    if (r.Nombre.empty() || keys.insert(recordKey(r.Oficio, r.Nombre, r.RFC)).second) ++firstRows;
  }
  size_t unnamed = records.size() - names.size();
  size_t fromFirst = 0, fromCopy = 0;
  for (const auto& r : got) {
    if (r[kColArchivo] == shown("A/Primera.pdf")) ++fromFirst;
    if (r[kColArchivo] == shown("B/Copia.pdf")) {
      ++fromCopy;
      // Every named person of the copy already has a row from the first letter, so only records
      // without a name may appear here.
      EXPECT_EQ(r[kColNombre], "");
    }
  }
  EXPECT_EQ(fromFirst, firstRows);
  EXPECT_EQ(fromCopy, unnamed);
  EXPECT_EQ(rows[0][download_log::kNombreOficio], joined);
  // Dropping repeated rows affects the extract alone: the download row of the copy still lists all
  // the names.
  EXPECT_EQ(rows[1][download_log::kNombreOficio], joined);
  EXPECT_EQ(rows[2][download_log::kNombreOficio], parser::ParseOficio(one, {"Oficio 2"})[0].Nombre);
  EXPECT_EQ(res.count, static_cast<int64_t>(got.size()));

  // Values come from the records and the download row.
  const auto& first = got.at(0);
  EXPECT_EQ(first[kColNombre], records[0].Nombre);
  EXPECT_EQ(first[kColRFC], records[0].RFC);
  EXPECT_EQ(first[kColOficio], records[0].Oficio);
  EXPECT_EQ(first[kColIdAviso], "1");
  EXPECT_EQ(first[kColDocumento], "Oficio 1");
  EXPECT_EQ(csv(accumulated()), got);

  // The next run reads the same letters from the cache: the accumulated extract is not
  // doubled, because the letters read again replace their earlier rows.
  ocr::setOcrCommand({base::pathText(dir_.path() / "no-such-worker")});
  // These rows already carry the names from the first run, as they would when a list is processed
  // again.
  std::vector<download_log::DownloadRow> again = rows;
  EXPECT_EQ(extract(again).problem, "");
  ocr::setOcrCommand({});
  EXPECT_EQ(csv(accumulated()), got);
}

// One row fails on its notice and the other on its state alone. With nothing to read, the run
// leaves no files, no progress and no log lines, not even an empty extract.
TEST_F(Extraction, NothingSelected) {
  // Leaves a file behind as soon as it starts, which proves below that it never did.
  FakeWorker worker({"touch " + base::pathText(dir_.path() / "started")});
  std::vector<download_log::DownloadRow> rows = {
      row(letter("A/1.pdf"), "Descargado", "Avisos de la CNBV"),
      row(letter("A/2.pdf"), "ERROR: 404")};
  ExtractResult res = extract(rows);
  EXPECT_EQ(res.count, 0);
  EXPECT_EQ(res.problem, "");
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(phases_.empty());
  EXPECT_TRUE(adds_.empty());
  EXPECT_FALSE(fs::exists(runExtract()));
  EXPECT_FALSE(fs::exists(accumulated()));
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
}

TEST_F(Extraction, UnreadableAccumulatedExtractIsKept) {
  FakeWorker worker;
  // A folder with something in it stands where the accumulated extract should be, so it cannot be
  // read as a file.
  fs::create_directories(accumulated() / "algo");
  std::vector<download_log::DownloadRow> rows = {row(letter("A/1.pdf"))};
  ExtractResult res = extract(rows);
  EXPECT_EQ(res.count, 1);
  EXPECT_TRUE(res.problem.starts_with("no se pudo actualizar el extracto acumulado"))
      << res.problem;
  EXPECT_TRUE(fs::is_directory(accumulated() / "algo"));
  // The two extracts fail separately: the run's own is written even when the accumulated one
  // cannot be updated.
  EXPECT_EQ(csv(runExtract()).size(), 1u);
}

TEST_F(Extraction, ExtractsThatCannotBeWrittenAreReported) {
  // Both files stay as they were, and the result must not claim rows that are nowhere.
  FakeWorker worker;
  spit(runExtract(), "previo");
  spit(accumulated(), "previo acumulado");
  // Returning false interrupts the replacement. Only temporary files named after the extracts are
  // stopped, so the other writes of the run, such as cached texts, are let through.
  base::setBeforeRenameHook([](const fs::path& temp) {
    return temp.filename().string().find("Extracto de oficios") == std::string::npos;
  });
  std::vector<download_log::DownloadRow> rows = {row(letter("A/1.pdf"))};
  ExtractResult res = extract(rows);
  // The hook is shared by the whole program and would reach into later tests if it stayed set.
  base::setBeforeRenameHook(nullptr);
  EXPECT_EQ(res.count, 1);
  // Both failures are reported in one text, joined with "; ", so the first does not hide the
  // second.
  EXPECT_EQ(res.problem,
            "no se pudo escribir el extracto de oficios: reemplazo interrumpido; no se pudo "
            "actualizar el extracto acumulado (se dejó como estaba): reemplazo interrumpido");
  EXPECT_EQ(slurp(runExtract()), "previo");
  EXPECT_EQ(slurp(accumulated()), "previo acumulado");
}

}  // namespace
}  // namespace orvelo::ocr
