// The desk over a long history: one account folder with 50 000 letters naming 500 000
// persons (an accumulated extract, its download log and a screening), read once as a first
// start does; then the first page of the desk, searches, one more run's letters, and the
// size of the database. Prints one line per measure; the times are medians of repeated calls.
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "desk/desk.hpp"
#include "ocr/ocr.hpp"
#include "screening/screening.hpp"

namespace fs = std::filesystem;
using namespace orvelo;
using Clock = std::chrono::steady_clock;

namespace {

// Generates account files from a seeded random stream, then has a Desk index them and times its
// queries in a second invocation. The generated rows feed three kinds of CSV file: the extract,
// the download log and the matches, which must agree on names, notices and file paths. Both
// invocations need the same letter count, because the measuring one numbers its extra run from
// there and prints it as the size of the history. Measuring also adds files to the account folder
// and leaves its database behind, so a true first-start figure needs a fresh folder.
const char* kGiven[] = {"JOSÉ",  "MARÍA", "JUAN", "ANA",  "LUIS",  "SOFÍA", "PEDRO", "LUCÍA",
                        "JORGE", "ELENA", "RAÚL", "INÉS", "ÁNGEL", "NOEMÍ", "IVÁN",  "BEATRIZ"};
// generate draws from these lists with the literal sizes 16 and 24, so a name added or removed
// here needs the matching change there.
const char* kSurname[] = {"GONZÁLEZ", "MUÑOZ",   "PÉREZ",   "LÓPEZ",  "HERNÁNDEZ", "GARCÍA",
                          "MARTÍNEZ", "RAMÍREZ", "PEÑA",    "NÚÑEZ",  "ORTIZ",     "CASTAÑEDA",
                          "JIMÉNEZ",  "DÍAZ",    "CRUZ",    "REYES",  "MORALES",   "GUTIÉRREZ",
                          "ÁLVAREZ",  "RUIZ",    "SÁNCHEZ", "ROMERO", "TORRES",    "FLORES"};

// A deterministic stream, so that every run builds the same history.
struct Rng {
  // The state must not be zero: the shifts and exclusive ors in next would then return zero for
  // ever.
  uint64_t s = 88172645463325252ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Takes the remainder, so n must be greater than zero. The slight bias towards low values does
  // not matter for lists this short.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

// Gives n random letters and digits. Used for RFC and CURP, it matches them in length only, not in
// their inner structure.
std::string key(Rng& r, size_t n) {
  static const char* kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += kAlnum[r.below(36)];
  return out;
}

// Rows holds one entry per person and log one per letter, each already in the column order of its
// file.
struct Letters {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<std::string>> log;
};

// Numbers the letters from `from` on, so a later call can continue an earlier history. Two
// consecutive letters share a notice: 0 and 1 belong to 100000, 2 and 3 to 100001.
Letters generate(Rng& r, size_t from, size_t letters, size_t persons, const std::string& day) {
  Letters out;
  for (size_t l = from; l < from + letters; ++l) {
    const std::string notice = std::to_string(100000 + l / 2);
    const std::string folder = day + " - PERSONAS BLOQUEADAS (" + notice + ")";
    const std::string file = folder + "/Oficio " + std::to_string(l) + ".pdf";
    // The remainder keeps the number at five digits, so letter 100 000 would get the same number
    // as letter 0.
    const std::string number = fmt::format("110/G/{:05d}/2026", l % 100000);
    out.log.push_back({day, "PERSONAS BLOQUEADAS", notice, "Oficio " + std::to_string(l), file,
                       "Descargado", ""});
    // Every fifth letter removes its persons from the list instead of adding them, which gives the
    // history both kinds of action.
    const bool lift = l % 5 == 0;
    for (size_t p = 0; p < persons; ++p) {
      std::string name = std::string(kGiven[r.below(16)]) + " " + kSurname[r.below(24)] + " " +
                         kSurname[r.below(24)];
      // The order follows the extract's columns. writeMatches picks fields out by position, such
      // as 3 for the RFC and 14 for the file, so moving a value here shifts the matches as well.
      out.rows.push_back({"05/01/2026", name, "", key(r, 13), key(r, 18), "01/01/1980",
                          lift ? "Quitar" : "Agregar",
                          lift ? "Eliminación de la Lista de Personas Bloqueadas"
                               : "Incorporación a la Lista de Personas Bloqueadas",
                          number, "25/2024", notice, day, "Oficio " + std::to_string(l), "", file});
    }
  }
  return out;
}

void writeLog(const fs::path& file, const std::vector<std::vector<std::string>>& rows) {
  std::string out(base::kUtf8Bom);
  out += base::csvRecord({"Fecha aviso", "Aviso", "ID aviso", "Documento", "Archivo", "Estado",
                          "Nombre en el oficio"});
  for (const auto& r : rows) out += base::csvRecord(r);
  base::ignoreError(base::writeFileAtomic(file, out));
}

// Matches of a few customers with persons of the history, as a «Coincidencias» file in the
// columns the screening writes.
void writeMatches(const fs::path& file, const std::vector<std::vector<std::string>>& rows,
                  size_t every) {
  std::vector<std::vector<std::string>> out;
  // Takes one row in `every`, which must not be zero or the loop would not end. At ten persons per
  // letter, a step of 250 picks the first person of every 25th letter, and 500 000 rows give 2 000
  // matches.
  for (size_t i = 0; i < rows.size(); i += every) {
    const auto& e = rows[i];
    const std::map<std::string_view, std::string> cells = {
        {"Nivel", "Coincidencia exacta"},
        {"Qué hacer", "Bloquear de inmediato"},
        {"Clave de cliente", "C-" + std::to_string(i)},
        {"Nombre del cliente", e[1]},
        {"RFC del cliente", e[3]},
        {"Nombre en el oficio", e[1]},
        {"RFC en el oficio", e[3]},
        {"CURP en el oficio", e[4]},
        {"Fecha de nacimiento en el oficio", e[5]},
        {"Coincide en", "RFC, Nombre"},
        {"Acción", e[6]},
        {"No. de oficio", e[8]},
        {"Fecha del oficio", e[0]},
        {"ID aviso", e[10]},
        {"Documento", e[12]},
        {"Nuevo en esta ejecución", "Sí"},
        {"Archivo", e[14]}};
    std::vector<std::string>& row = out.emplace_back();
    // matchColumns decides which cells are written and in what order. A column without an entry in
    // the map stays empty, and an entry whose name is not a column is dropped without notice, so a
    // renamed column shows up only as blanks.
    for (std::string_view column : screening::matchColumns) {
      const auto it = cells.find(column);
      row.push_back(it == cells.end() ? std::string() : it->second);
    }
  }
  const std::vector<std::string> header(screening::matchColumns.begin(),
                                        screening::matchColumns.end());
  base::ignoreError(ocr::writeCSVAll(file, header, out));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Returns the upper middle value for an even count: of 20 sorted times it is the 11th. At least
// one call is needed, and the first, possibly slower, call is among those counted.
double median(int times, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < times; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(ms(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A high-water mark that never falls during the process, in KiB on Linux.
long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// «desk_bench generar CARTAS PERSONAS CARPETA» writes the history's files; «desk_bench medir
// CARTAS PERSONAS CARPETA» (another process, so that its peak memory is the desk's) reads
// them and measures.
int main(int argc, char** argv) {
  if (argc != 5) {
    fmt::print(stderr, "uso: desk_bench generar|medir CARTAS PERSONAS_POR_CARTA CARPETA\n");
    return 2;
  }
  const std::string mode = argv[1];
  const size_t letters = std::stoul(argv[2]), perLetter = std::stoul(argv[3]);
  // The account folder's name is repeated as the account name in the recordRun call below.
  const fs::path root = argv[4], dest = root / "destino", account = dest / "Banco Prueba",
                 data = root / "Tandril";
  fs::create_directories(account);
  const std::vector<std::string> extractHeader(ocr::extractColumns.begin(),
                                               ocr::extractColumns.end());
  if (mode == "generar") {
    Rng rng;
    Letters history = generate(rng, 0, letters, perLetter, "2026-01-05");
    writeLog(account / "Bitacora 2026-01-05 0900.csv", history.log);
    base::ignoreError(ocr::writeCSVAll(account / "Extracto de oficios (acumulado).csv",
                                       extractHeader, history.rows));
    writeMatches(account / "Coincidencias 2026-01-05 0905.csv", history.rows, 250);
    return 0;
  }
  // Taken before the desk is opened, so that the peak after indexing can be set against what the
  // process already used.
  const long before = peakKiB();

  auto start = Clock::now();
  auto desk = desk::Desk::open(data);
  base::Error err = desk->indexDestination(dest);
  const double firstIndex = ms(Clock::now() - start);
  // An indexing error is reported but does not stop the measuring, so the figures after such a
  // message may rest on a partial history.
  if (err) fmt::print(stderr, "indexing: {}\n", err.message());
  fmt::print(
      "history: {} letters, {} persons; first start reads it in {:.0f} ms, peak memory {:.0f} MB "
      "(the benchmark's own before it: {:.0f} MB)\n",
      letters, letters * perLetter, firstIndex, peakKiB() / 1024.0, before / 1024.0);

  // A fresh connection, as after a restart: its cache starts empty.
  desk.reset();
  start = Clock::now();
  desk = desk::Desk::open(data);
  const double opened = ms(Clock::now() - start);
  start = Clock::now();
  desk::LetterPage first = desk->letters({});
  fmt::print(
      "after a restart: open with its integrity check {:.0f} ms (on the program's start thread, "
      "while it serves), then the first page (20 letters with persons and matches) {:.1f} ms\n",
      opened, ms(Clock::now() - start));
  fmt::print("first page, median of 50: {:.2f} ms ({} pending letters)\n",
             median(50, [&] { first = desk->letters({}); }), first.total);
  desk::LetterFilter matched;
  matched.withMatches = true;
  fmt::print("page of letters with matches, median of 20: {:.2f} ms\n",
             median(20, [&] { (void)desk->letters(matched); }));
  desk::LetterFilter deep;
  // At 20 letters to a page this lies about 40 000 letters deep, so it measures a filled page only
  // when the history is longer than that.
  deep.page = 2000;
  fmt::print("page 2000, median of 20: {:.2f} ms\n",
             median(20, [&] { (void)desk->letters(deep); }));

  // A reference into `first`, which must therefore not be assigned again while the searches run.
  // at(0) throws when the page has no letters or its first letter has no persons.
  const auto& someone = first.letters.at(0).persons.at(0);
  // The queries vary in kind: a word typed without its accent, beginnings of two words, just two
  // letters, the start of an RFC and a complete CURP.
  for (const std::string& query :
       {std::string("gonzalez"), std::string("muñ pe"), std::string("jose cast"), std::string("ab"),
        someone.rfc.substr(0, 6), someone.curp}) {
    size_t hits = 0;
    const double t = median(20, [&] { hits = desk->search(query).value.size(); });
    fmt::print("search «{}», median of 20: {:.2f} ms ({} hits)\n", query, t, hits);
  }

  // One more run: 20 letters of 10 persons, their log, their extract, a new screening.
  Rng rng{0x9e3779b97f4a7c15ull};
  // Starting at `letters` keeps the new names and paths apart from the history's. The separate
  // seed matters too, since the default one would replay the history's first persons.
  Letters run = generate(rng, letters, 20, 10, "2026-01-06");
  writeLog(account / "Bitacora 2026-01-06 0800.csv", run.log);
  base::ignoreError(ocr::writeCSVAll(account / "Extracto de oficios 2026-01-06 0800.csv",
                                     extractHeader, run.rows));
  writeMatches(account / "Coincidencias 2026-01-06 0801.csv", run.rows, 25);
  // The clock starts after the three files are written, so the figure covers the desk's work and
  // not the generating.
  start = Clock::now();
  err = desk->recordRun({std::chrono::system_clock::now(),
                         std::chrono::system_clock::now(),
                         "nuevos",
                         false,
                         "Listo.",
                         "",
                         {{"Banco Prueba", account, "2026-01-06 0800"}}});
  fmt::print("one run's 20 letters, 200 persons and its screening: {:.1f} ms\n",
             ms(Clock::now() - start));
  if (err) fmt::print(stderr, "run: {}\n", err.message());

  // Closes the database before its files are measured, as SQLite may fold the write-ahead log into
  // the main file on the last close.
  desk.reset();
  std::error_code ec;
  const auto size = [&](const char* name) {
    const auto s = fs::file_size(data / name, ec);
    // A file that cannot be measured counts as zero, which is the usual case for the log once the
    // database is closed.
    return ec ? 0 : s;
  };
  const auto extract = fs::file_size(account / "Extracto de oficios (acumulado).csv");
  fmt::print("database: {:.1f} MB (accumulated extract on disk: {:.1f} MB)\n",
             (size("orvelo.db") + size("orvelo.db-wal")) / 1e6, extract / 1e6);
  return 0;
}
