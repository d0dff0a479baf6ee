// What the desk's files share. Private to desk/.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_safety.hpp"
#include "desk/desk.hpp"
#include "desk/sql.hpp"

namespace orvelo::desk {

struct Desk::Impl {
  // Guards the connection: SQLite's connection is used by one caller at a time, and a
  // transaction must not interleave with another caller's statements.
  base::Mutex mu;
  // Guards `progress` alone, so that the page can follow a long first reading.
  base::Mutex progressMu;
  Db db GUARDED_BY(mu);
  std::filesystem::path dir, file, journal;
  Options opts;
  base::Error broken GUARDED_BY(mu);  // why the database cannot be used, when it cannot
  bool fresh GUARDED_BY(mu) = false;  // made in this start: the files on disk are still to be read
  DeskState progress GUARDED_BY(progressMu);  // indexing, done, total, phase, notice
};

// Local time as the desk writes it: "YYYY-MM-DD HH:MM:SS".
std::string localStamp(base::TimePoint t);
// "YYYY-MM-DD HHMM" (a run stamp) as "YYYY-MM-DD HH:MM"; empty when it is not one.
std::string stampTime(std::string_view stamp);
// Whether `s` is a real calendar day written YYYY-MM-DD.
bool isDay(std::string_view s);

// Creates the schema or brings an older one up to kSchemaVersion.
base::Error migrate(Db& db);
// The schema as this program's first desk wrote it, kept for the migration and its test.
extern const std::string_view kSchemaV1;
// Registers fold() for the statements of the connection.
void addFunctions(Db& db);

// The search words of a person: its name, alias, RFC and CURP folded.
std::string personWords(std::string_view name, std::string_view alias, std::string_view rfc,
                        std::string_view curp);
// What identifies a match for the officer's decision: the account, the customer and the
// person with their identifiers; a change in any makes it a new match.
std::string matchPair(std::string_view account, std::string_view customerKey,
                      std::string_view customerRfc, std::string_view customerCurp,
                      std::string_view personName, std::string_view personRfc,
                      std::string_view personCurp);

// The CSV rows of a file, without its byte-order mark, and the header's positions.
struct CsvTable {
  std::vector<std::vector<std::string>> rows;  // without the header
  std::vector<std::string> header;
  // The field named `name` in `row`, or empty.
  std::string field(const std::vector<std::string>& row, std::string_view name) const;
};
base::Result<CsvTable> readTable(const std::filesystem::path& file);
// The same a piece at a time, for files of any size: `row` gets the header (in `t`, without
// rows) and each row in file order.
base::Error streamTable(
    const std::filesystem::path& file,
    const std::function<void(const CsvTable& t, const std::vector<std::string>& row)>& row);

// Indexing one account folder: the run's (or every) download log, the extract rows, the
// newest «Coincidencias» file. `runId` 0 when read from disk at first start.
// `pause`, when given, runs between the chunks of a long read, outside any transaction.
base::Error indexAccount(Desk::Impl& d, const std::string& account,
                         const std::filesystem::path& folder, std::string_view stamp, int64_t runId,
                         const std::function<void()>& pause = {}) REQUIRES(d.mu);
// Only the account's newest «Coincidencias» file.
base::Error indexScreening(Desk::Impl& d, const std::string& account,
                           const std::filesystem::path& folder) REQUIRES(d.mu);
// The decisions of the journal that the database does not hold yet, put in and applied;
// the lines that could not be read come back.
std::vector<std::string> replayJournal(Desk::Impl& d) REQUIRES(d.mu);
// Recomputes every letter's attended state from the decisions.
base::Error applyDecisions(Db& db);

// Appends one line to the file and flushes it to the disk before returning.
base::Error appendDurable(const std::filesystem::path& file, std::string_view line);
// Hands the memory a long read left behind back to the system (the connection's cache and
// the allocator's free pages), so that the idle program stays small.
void releaseMemory(Db& db);
// Makes the file readable and writable by its owner only.
void ownerOnly(const std::filesystem::path& file);

}  // namespace orvelo::desk
