// extract_bench <rows>: merges 50 new rows into an accumulated extract of <rows> old rows
// (five persons per letter) and prints the time of the whole merge and its file's size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "ocr/ocr.hpp"

namespace fs = std::filesystem;
using orvelo::ocr::ExtractRow;

namespace {

// Times appendAccumulated on a synthetic extract and keeps the fastest of five rounds. Rows are a
// pure function of letter and person number, so repeated runs merge identical data. Each round
// writes the old file again before the clock starts, because the merge changes it and a later
// round would otherwise find the new rows already there.
ExtractRow person(int letter, int n) {
  ExtractRow r;
  r[orvelo::ocr::kColFechaOficio] = "07/03/2025";
  r[orvelo::ocr::kColNombre] = "PERSONA NÚMERO " + std::to_string(n) + " DE LA LISTA";
  r[orvelo::ocr::kColRFC] = "ABCD800101" + std::to_string(100 + n % 900);
  r[orvelo::ocr::kColCURP] = "ABCD800101HDFRRN0" + std::to_string(n % 10);
  r[orvelo::ocr::kColAccion] = "Agregar";
  r[orvelo::ocr::kColOficio] = "110/A/" + std::to_string(letter) + "/2025";
  r[orvelo::ocr::kColIdAviso] = std::to_string(letter);
  r[orvelo::ocr::kColDocumento] = "Oficio " + std::to_string(letter);
  r[orvelo::ocr::kColRevisar] = n % 7 == 0 ? "Revisar: fecha de nacimiento ilegible" : "";
  r[orvelo::ocr::kColArchivo] = "2025-03-07 - Aviso (" + std::to_string(letter) + ")/Oficio " +
                                std::to_string(letter) + ".pdf";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path dir = fs::temp_directory_path() / ("orvelo-extract-bench-" + std::to_string(rows));
  fs::create_directories(dir);
  fs::path path = dir / "Extracto de oficios (acumulado).csv";

  std::string old(orvelo::base::kUtf8Bom);
  // The heading and the rows use the same line ends and quoting, so the old file has one
  // consistent form.
  old += orvelo::base::csvRecord(
      {orvelo::ocr::extractColumns.begin(), orvelo::ocr::extractColumns.end()},
      {.crlf = true, .quoteAll = true});
  for (int i = 0; i < rows; ++i) {
    ExtractRow r = person(i / 5, i);
    old += orvelo::base::csvRecord({r.begin(), r.end()}, {.crlf = true, .quoteAll = true});
  }
  std::vector<ExtractRow> fresh;
  std::vector<std::string> files;
  for (int i = 0; i < 50; ++i) {
    // Continues the numbering: after 100 000 old rows, letters 0 to 19 999 are taken and the new
    // ones are 20 000 to 20 009. A row count that is not a multiple of five would make the first
    // new letter share the last old one.
    fresh.push_back(person(rows / 5 + i / 5, rows + i));
    files.push_back(fresh.back()[orvelo::ocr::kColArchivo]);
  }

  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    orvelo::base::ignoreError(orvelo::base::writeFileAtomic(path, old));
    auto start = std::chrono::steady_clock::now();
    orvelo::base::Error err = orvelo::ocr::appendAccumulated(path, fresh, files);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (err) {
      std::fprintf(stderr, "merge failed: %s\n", err.message().c_str());
      return 1;
    }
    best = std::min(best, secs);
  }
  // Measured after the last merge, so the size includes the 50 new rows.
  double mb = static_cast<double>(fs::file_size(path)) / 1e6;
  std::printf("accumulated merge: %d old rows (%.1f MB) + 50 new: %.1f ms (%.0f MB/s)\n", rows, mb,
              best * 1e3, mb / best);
  fs::remove_all(dir);
  return 0;
}
