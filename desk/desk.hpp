// The officer's desk: every letter that arrived, the persons it names, the customers they
// matched and what the officer decided, kept in one SQLite database (orvelo.db in the data
// folder). The CSV files the program writes stay the record of what was downloaded and
// read; the database indexes them and adds what files cannot hold: the decisions, who took
// them and when, and the history of the runs.
//
// Every decision is also appended, flushed, to a journal beside the database before it is
// acknowledged, so that a database found damaged at start (set aside under a dated name) is
// rebuilt from the files on disk and the journal without losing what the officer did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace orvelo::desk {

// The database's file name in the data folder, and the journal of decisions beside it.
inline constexpr std::string_view kDbName = "orvelo.db";
inline constexpr std::string_view kJournalName = "orvelo-decisiones.log";

// The schema this program writes (PRAGMA user_version); older files are migrated.
inline constexpr int kSchemaVersion = 2;

// Wrapped by every refusal of what the page asked (unknown identifier, oversized note,
// impossible date): a Spanish text for the officer, with nothing changed.
inline const base::Error errRefused{"petición rechazada"};

// The operating system's name for the user running the program; "desconocido" when the
// system does not say.
std::string osUserName();

// What the officer is to do about a letter, in the officer's words.
inline constexpr std::string_view kBlock = "Bloquear";
inline constexpr std::string_view kUnblock = "Desbloquear / reanudar servicios";
inline constexpr std::string_view kNotApplicable = "No aplica: homónimo aclarado";
inline constexpr std::string_view kGeneral = "Aviso general";
// The task for a letter's «Acción» and «Detalle» as the extract writes them.
std::string_view letterTask(std::string_view accion, std::string_view detalle);

// One account's part of a finished run: the account folder and the run stamp its files
// carry ("YYYY-MM-DD HHMM"), also when nothing arrived.
struct RunAccount {
  std::string name;  // the account folder's name
  std::filesystem::path folder;
  std::string stamp;
};

struct RunRecord {
  base::TimePoint started, ended;
  std::string mode;
  bool scheduled = false;
  std::string result, problems;
  std::vector<RunAccount> accounts;
};

enum class Pending { pending, attended, all };

struct LetterFilter {
  std::string account;   // account folder name; empty for every account
  std::string from, to;  // YYYY-MM-DD of arrival, inclusive; empty for no bound
  Pending state = Pending::pending;
  bool withMatches = false;
  int64_t page = 0;  // from 0
  int64_t pageSize = 20;
};

struct MatchView {
  int64_t id = 0;
  std::string level, customerKey, customerName, customerRfc, customerCurp, customerBirth;
  std::string fields, task;
  std::string decision;  // "", "confirmada" or "descartada"
  std::string note, who, at;
  bool isNew = false;  // found by the account's latest screening for the first time, undecided
};

struct PersonView {
  int64_t id = 0;
  std::string name, alias, rfc, curp, birth, review;
  std::vector<MatchView> matches;
};

struct LetterView {
  int64_t id = 0;
  std::string account, number, date, kind, action, task, agreement;
  std::string noticeId, noticeTitle, noticeDate, document;
  std::string arrived;  // "YYYY-MM-DD HH:MM" local
  std::filesystem::path pdf, folder;
  bool attended = false;
  std::string attendedBy, attendedAt, note;
  std::vector<PersonView> persons;
};

struct LetterPage {
  int64_t total = 0;
  std::vector<LetterView> letters;  // without persons' matches when `persons` is empty
};

struct SearchHit {
  PersonView person;  // without matches
  LetterView letter;  // without persons
};

struct RunView {
  int64_t id = 0;
  std::string started, ended, mode;
  bool scheduled = false, fromDisk = false;
  std::string result, problems;
  int64_t notices = 0, letters = 0, matches = 0;
  std::vector<std::string> accounts;
};

// «Constancia de revisión» of one account and day.
struct Proof {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::filesystem::path file;  // where it was saved
};

struct DeskState {
  bool indexing = false;
  int64_t done = 0, total = 0;
  std::string phase;
  std::string notice;  // what the page must say about a database set aside; empty normally
  int64_t letters = 0, pending = 0;
  std::vector<std::string> accounts;
};

// Refuses (wrapping errRefused) impossible or reversed dates and pages out of bounds.
base::Error checkFilter(const LetterFilter& filter);

class Desk {
 public:
  struct Options {
    std::function<std::string()> who = osUserName;
  };

  // Opens orvelo.db in `dataDir` (owner-only, WAL), creating or migrating it. A file that
  // cannot be opened or fails its check is renamed aside with the date and a new one made;
  // needsFirstIndex() then holds, and state().notice says what happened. Never fails: an
  // unusable folder gives a desk whose operations report the reason.
  static std::unique_ptr<Desk> open(const std::filesystem::path& dataDir, Options opts);
  static std::unique_ptr<Desk> open(const std::filesystem::path& dataDir) {
    return open(dataDir, Options{});
  }
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  // The database was just made: what is already on disk has not been read into it.
  bool needsFirstIndex();
  // Reads every account folder of the destination (download logs, accumulated extract,
  // «Coincidencias» files) with progress in state(), then replays the journal.
  base::Error indexDestination(const std::filesystem::path& destination);
  // Records a finished run and reads what it wrote in each account folder.
  base::Error recordRun(const RunRecord& run);

  // Reads the account's newest «Coincidencias» file, after a screening outside any run.
  base::Error recordScreening(const std::string& account, const std::filesystem::path& folder);

  LetterPage letters(const LetterFilter& filter);
  // Persons whose name, alias, RFC or CURP begins with every word of `query`, accents and
  // letter case aside, over every letter ever read, newest letter first.
  base::Result<std::vector<SearchHit>> search(std::string_view query, int64_t limit = 50);
  base::Error attend(int64_t letterId, bool attended, std::string_view note);
  base::Error decideMatch(int64_t matchId, bool confirm, std::string_view note);
  std::vector<RunView> history(int64_t limit = 30);
  // The proof of `day` (YYYY-MM-DD) for the account, written to «Constancia de revisión
  // <day>.csv» in its folder.
  base::Result<Proof> proof(std::string_view account, std::string_view day);
  // A letter's PDF and folder on disk.
  base::Result<LetterView> letter(int64_t letterId);
  DeskState state();
  // The officer has read what state().notice said: it is not said again.
  base::Error dismissNotice();

  struct Impl;

 private:
  explicit Desk(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The desk of this process, opened at start (null before and in programs that keep none).
std::shared_ptr<Desk> processDesk();
void setProcessDesk(std::shared_ptr<Desk> desk);

// Opens the desk in `dataDir` as the process's desk and, when what is on disk has not been
// read into it yet, reads the destination on a thread of its own (progress in state()).
void startProcessDesk(const std::filesystem::path& dataDir,
                      const std::filesystem::path& destination);

// Whether the process keeps a desk (opened, or being opened at start).
bool active();

// What the job calls at the end of a run, and after a screening on demand: records it in
// the process's desk, if any, waiting for its opening at start to finish.
void afterRun(const RunRecord& run);
void afterScreening(const std::filesystem::path& accountFolder);

}  // namespace orvelo::desk
