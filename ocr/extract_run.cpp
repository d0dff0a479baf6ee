/*
 * Takes downloaded letters to extract rows in three passes: it picks the letters and sends those
 * without a cached text to runOCR, then reads the text files back and parses them, and last writes
 * the run extract and the accumulated one. The text file on disk links the first two passes, so a
 * letter that OCR left without a text ends as a row marked unreadable. Problems are gathered in
 * the result and do not stop the later steps.
 */
#include <fmt/format.h>

#include <set>
#include <system_error>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "ocr/extract_csv.hpp"
#include "ocr/ocr.hpp"
#include "ocr/runner.hpp"
#include "ocr/text_cache.hpp"
#include "parser/parser.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadable = "No se pudo leer el texto del oficio";

struct item {
  int64_t row;
  std::string txt;
};

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += "; ";
    out += n;
  }
  return out;
}

void addProblem(std::string& problem, const std::string& line) {
  if (!problem.empty()) problem += "; ";
  problem += line;
}

}  // namespace

ExtractResult extractRows(const fs::path& accountFolder, const std::string& runStamp,
                          std::vector<download_log::DownloadRow>& rows,
                          const base::Reporter& report) {
  ExtractResult result;
  const std::string folderText = base::pathText(accountFolder);

  std::vector<item> items;
  std::vector<ocrJob> jobs;
  for (size_t j = 0; j < rows.size(); ++j) {
    const download_log::DownloadRow& r = rows[j];
    fs::path txt = letterText(accountFolder, r);
    if (txt.empty()) continue;
    items.push_back({static_cast<int64_t>(j), base::pathText(txt)});
    if (!textCached(txt)) jobs.push_back({r[download_log::kArchivo], base::pathText(txt)});
  }
  if (items.empty()) return result;

  if (!jobs.empty()) {
    const int64_t n = static_cast<int64_t>(jobs.size());
    // The first argument raises the total, the second the work done. The callback below gets a
    // running position and passes on the step: positions 1 and then 3 add 1 and 2.
    if (report.add) report.add(n, 0);
    if (report.progress) report.progress(fmt::format("Leyendo oficios (OCR) 0 de {}…", n));
    int64_t done = 0;
    OcrRun run = runOCR(jobs, [&](int64_t k) {
      if (report.add) report.add(0, k - done);
      done = k;
      if (report.progress) report.progress(fmt::format("Leyendo oficios (OCR) {} de {}…", k, n));
    });
    if (report.log && !run.engine.empty() && !run.language.empty()) {
      report.log(fmt::format("✔ OCR con {} (idioma {})", run.engine, run.language));
    }
    if (run.err) {
      addProblem(result.problem, "no se pudo leer el texto de los oficios: " + run.err.message());
      if (report.log) report.log("✖ OCR: " + run.err.message());
    }
    // runOCR keys failures by zero-based position in `jobs`, which differs from the position in
    // `rows` when letters were skipped or cached.
    for (const auto& [p, message] : run.failures) {
      std::string name = base::pathText(base::pathFromText(jobs[p].PDF).filename());
      if (report.log) report.log("✖ OCR " + name + ": " + message);
    }
  }

  // Shared by all letters of the run, so a person named in two files under the same letter number
  // gets one row.
  std::set<std::string> seen;
  std::vector<ExtractRow> out;
  std::vector<std::string> files;
  for (const item& it : items) {
    download_log::DownloadRow& r = rows[static_cast<size_t>(it.row)];
    const std::string archivo = relPath(folderText, r[download_log::kArchivo]);
    // Added before the text is read, so that appendAccumulated drops the old rows of this letter
    // even if it gives no new person.
    files.push_back(archivo);
    auto fromRow = [&](ExtractRow& x) {
      x[kColIdAviso] = r[download_log::kIdAviso];
      x[kColFechaAviso] = r[download_log::kFechaAviso];
      x[kColDocumento] = r[download_log::kDocumento];
      x[kColArchivo] = archivo;
    };

    auto [text, readErr] = base::readFile(base::pathFromText(it.txt));
    // A text shorter than the cache minimum counts as unreadable; the row made here keeps the
    // letter visible in the extract.
    if (readErr || base::trimSpace(text).size() < kCachedMinBytes) {
      ExtractRow x;
      fromRow(x);
      x[kColRevisar] = kUnreadable;
      out.push_back(std::move(x));
      continue;
    }

    std::vector<std::string> names;
    for (const parser::Record& rec : parser::ParseOficio(text, {r[download_log::kDocumento]})) {
      std::string key = recordKey(rec.Oficio, rec.Nombre, rec.RFC);
      // A repeat gets no row of its own, yet its name still goes into this letter's name column.
      // Records without a name are kept even when their keys are equal.
      if (!rec.Nombre.empty() && seen.count(key) > 0) {
        names.push_back(rec.Nombre);
        continue;
      }
      seen.insert(key);
      // The ten values follow the order of ExtractColumn from kColFechaOficio to kColAcuerdo;
      // reordering either one alone puts data under the wrong headers.
      ExtractRow x{rec.FechaOficio, rec.Nombre, rec.Alias,   rec.RFC,    rec.CURP,
                   rec.FechaNac,    rec.Accion, rec.Detalle, rec.Oficio, rec.Acuerdo};
      fromRow(x);
      x[kColRevisar] = rec.Revisar;
      out.push_back(std::move(x));
      if (!rec.Nombre.empty()) names.push_back(rec.Nombre);
    }
    r[download_log::kNombreOficio] = joinNames(names);
  }

  std::vector<std::vector<std::string>> runRows;
  runRows.reserve(out.size());
  for (const ExtractRow& x : out) runRows.emplace_back(x.begin(), x.end());
  const std::vector<std::string> header(extractColumns.begin(), extractColumns.end());
  if (base::Error err = writeCSVAll(
          accountFolder / base::pathFromText("Extracto de oficios " + runStamp + ".csv"), header,
          runRows)) {
    addProblem(result.problem, "no se pudo escribir el extracto de oficios: " + err.message());
  } else {
    result.written = true;
  }
  // Tried even when the run extract could not be written; the two files do not depend on each
  // other.
  if (base::Error err = appendAccumulated(
          accountFolder / base::pathFromText("Extracto de oficios (acumulado).csv"), out, files)) {
    addProblem(
        result.problem,
        "no se pudo actualizar el extracto acumulado (se dejó como estaba): " + err.message());
  }
  // Only a file that is there is announced: the problem lines say what was not written.
  if (report.log && result.written) {
    report.log(fmt::format("✔ Extracto de oficios: {} registro(s)", out.size()));
  }
  result.count = static_cast<int64_t>(out.size());
  return result;
}

}  // namespace orvelo::ocr
