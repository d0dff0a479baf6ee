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
#include <functional>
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
  std::string nombre, alias, rfc, curp, fechaNac, accion, detalle, oficio, fechaOficio, idAviso,
      documento, revisar, archivo;
};

// The rows of "Extracto de oficios (acumulado).csv" (or a run extract), columns found by
// their header names. Rows without a name, RFC or CURP are left out.
base::Result<std::vector<ExtractEntry>> readExtract(const std::filesystem::path& path);

enum class Level { Exacta, Probable, Homonimo };

// «Coincidencia exacta», «Coincidencia probable», «Homónimo».
std::string_view levelText(Level level);

struct Match {
  Level level;
  size_t customer;       // position in the customer list
  size_t entry;          // position in the extract entries
  std::string fields;    // what agreed («Coincide en»)
  std::string differ{};  // what differed («Difiere en»)
  std::string task{};  // what the officer is to do («Qué hacer»), from the level and the letter
};

// Every customer against every entry: at most one match per pair, the strongest, ordered by
// level, then entry, then customer.
std::vector<Match> matchCustomers(const std::vector<Customer>& customers,
                                  const std::vector<ExtractEntry>& entries);

// The header of the «Coincidencias» file.
extern const std::array<std::string_view, 22> matchColumns;

// One match as the file's row into `row` (whose strings are reused), each cell as written
// before any guard against formulas, every date as DD/MM/YYYY; `fresh` fills «Nuevo en esta
// ejecución».
void matchRow(const Customer& customer, const ExtractEntry& entry, const Match& match, bool fresh,
              std::vector<std::string>& row);

// The file's content: byte-order mark, every field quoted, CR LF lines, and any cell that a
// spreadsheet would take for a formula written so that it stays text. `fresh[i]` (all «Sí»
// when shorter) says whether matches[i] was not reported before.
std::string matchesCSV(const std::vector<Customer>& customers,
                       const std::vector<ExtractEntry>& entries, const std::vector<Match>& matches,
                       const std::vector<bool>& fresh = {});

struct ScreenInput {
  std::filesystem::path accountFolder;
  std::filesystem::path customerFile;
  base::TimePoint now;  // names the output file and dates the summary
  // Called now and then with the bytes of the customer file read so far and its size.
  std::function<void(int64_t done, int64_t total)> progress{};
  // Asked now and then; true stops the screening, which then writes nothing.
  std::function<bool()> stopped{};
};

// A match as the run's report names it.
struct NamedMatch {
  Level level;
  std::string customer;  // the customer's name, as the customer file writes it
  std::string person;    // the letter's name, as the extract writes it
  std::string task;      // «Qué hacer»
  bool fresh = true;     // not reported before for this account
};

// The matches a result names one by one; the counts hold them all.
inline constexpr size_t kMaxNamedMatches = 1000;

struct ScreenResult {
  std::array<int64_t, 3> counts{};  // by Level
  std::vector<NamedMatch> matches;  // the first kMaxNamedMatches, in the order of the file
  int64_t customers = 0;            // customers read
  std::filesystem::path file;       // the CSV written, its .xlsx beside it; empty when none
  std::string problem;              // empty, or one Spanish line for the job's problems
  std::string summary;              // the one line /api/state shows for the customer file
  bool stopped = false;             // stopped on request before the end
  int64_t total() const { return counts[0] + counts[1] + counts[2]; }
};

// Reads the account's accumulated extract and then the customer file customer by customer
// (a CSV file of any size holds only one row at a time; what is kept is the extract and
// the matches), and writes «Coincidencias <now as YYYY-MM-DD HHMM>.csv» atomically in the
// account folder. A match is new («Nuevo en esta ejecución» «Sí») when the account's latest
// «Coincidencias» file does not list it. A file is written when both inputs could be read
// and the matches differ from that latest file's, also with no match on a first screening,
// so the officer can show the screening was done; otherwise `file` names the latest file.
// With no accumulated extract yet (no letter read) nothing is written and there is no
// problem. Never touches anything else.
ScreenResult screenAccount(const ScreenInput& in);

// The result sentence's fragment for the matches of a run (all its accounts together):
// «N coincidencia(s) con la cartera (ver «Coincidencias…»)», or empty when there are none.
std::string resultFragment(int64_t matches);

// The job's phase while a customer file is read: «Cruzando la cartera de clientes… 45 %».
std::string screeningPhase(int64_t done, int64_t total);

// «12 480 clientes leídos el 21/12/2026» («1 cliente leído …» for one).
std::string customersSummary(int64_t customers, base::TimePoint when);

}  // namespace orvelo::screening
