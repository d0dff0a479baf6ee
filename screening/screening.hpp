// Screening of an entity's customers against the persons its letters order blocked: reads
// the customer file the core system exported (CSV, XLSX or ODS), matches every customer
// against every row of the account's accumulated extract, and writes the matches with their
// evidence to «Coincidencias AAAA-MM-DD HHMM.csv» in the account folder, and the same as a
// workbook (.xlsx) beside it for the spreadsheet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace orvelo::screening {

// One customer, each field as the file writes it (a date from a spreadsheet serial comes
// as DD/MM/YYYY). `name` is the whole name, or the parts joined given names first.
struct Customer {
  std::string key, name, rfc, curp, birth;
};

// The customers of a file, in file order; rows without a name are left out. On failure the
// error is one Spanish problem line saying why the file could not be used.
base::Result<std::vector<Customer>> readCustomers(const std::filesystem::path& path);

// The same from bytes already in memory; `path` only names the file in messages and tells
// the kind by its extension (a ZIP is a workbook: ODS when it says so, else XLSX).
base::Result<std::vector<Customer>> readCustomersFrom(std::string_view bytes,
                                                      const std::filesystem::path& path);

// What one extract row says about one person or entity, with where it came from.
struct ExtractEntry {
  std::string nombre, alias, rfc, curp, fechaNac, accion, oficio, fechaOficio, idAviso, documento,
      revisar, archivo;
  bool nuevo = false;  // the row came in the run being screened
};

// The rows of "Extracto de oficios (acumulado).csv" (or a run extract), columns found by
// their header names. Rows without a name, RFC or CURP are left out.
base::Result<std::vector<ExtractEntry>> readExtract(const std::filesystem::path& path);

enum class Level { Exacta, Probable, Homonimo };

// «Coincidencia exacta», «Coincidencia probable», «Homónimo».
std::string_view levelText(Level level);

struct Match {
  Level level;
  size_t customer;     // position in the customer list
  size_t entry;        // position in the extract entries
  std::string fields;  // what agreed, and for a homonym what differed
};

// Every customer against every entry: at most one match per pair, the strongest, ordered by
// level, then entry, then customer.
std::vector<Match> matchCustomers(const std::vector<Customer>& customers,
                                  const std::vector<ExtractEntry>& entries);

// The header of the «Coincidencias» file.
extern const std::array<std::string_view, 20> matchColumns;

// The file's content: byte-order mark, every field quoted, CR LF lines, and any cell that a
// spreadsheet would take for a formula written so that it stays text.
std::string matchesCSV(const std::vector<Customer>& customers,
                       const std::vector<ExtractEntry>& entries, const std::vector<Match>& matches);

struct ScreenInput {
  std::filesystem::path accountFolder;
  std::filesystem::path customerFile;
  // The run's stamp (YYYY-MM-DD HHMM): rows of «Extracto de oficios <stamp>.csv» count as
  // new in this run. Empty for a screening on demand.
  std::string runStamp;
  base::TimePoint now;  // names the output file and dates the summary
};

// A match as the run's report names it.
struct NamedMatch {
  Level level;
  std::string customer;  // the customer's name, as the customer file writes it
  std::string person;    // the letter's name, as the extract writes it
};

struct ScreenResult {
  std::array<int64_t, 3> counts{};  // by Level
  std::vector<NamedMatch> matches;  // every match, in the order of the file written
  int64_t customers = 0;            // customers read
  std::filesystem::path file;       // the CSV written, its .xlsx beside it; empty when none
  std::string problem;              // empty, or one Spanish line for the job's problems
  std::string summary;              // the one line /api/state shows for the customer file
  int64_t total() const { return counts[0] + counts[1] + counts[2]; }
};

// Reads the customer file and the account's accumulated extract, matches them and writes
// «Coincidencias <now as YYYY-MM-DD HHMM>.csv» atomically in the account folder. The file is
// written whenever both inputs could be read, also with no match, so the officer can show the
// screening was done; with no accumulated extract yet (no letter read) nothing is written and
// there is no problem. Never touches anything else.
ScreenResult screenAccount(const ScreenInput& in);

// The result sentence's fragment for the matches of a run (all its accounts together):
// «N coincidencia(s) con la cartera (ver «Coincidencias…»)», or empty when there are none.
std::string resultFragment(int64_t matches);

// «12 480 clientes leídos el 21/12/2026» («1 cliente leído …» for one).
std::string customersSummary(int64_t customers, base::TimePoint when);

}  // namespace orvelo::screening
