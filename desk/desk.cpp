/*
 * Opens the SQLite database behind the desk, fills it from the account folders and from finished
 * runs, and holds the desk the process shares. A stored file that fails its check is renamed aside
 * and replaced by an empty database, which indexDestination fills from disk before it replays the
 * decisions journal. Database work runs under mu and progress under progressMu; the methods here
 * take these locks one after the other, never nested. startProcessDesk publishes the desk through
 * setProcessDesk; afterRun and afterScreening wait for that, while processDesk returns at once.
 */
#include "desk/desk.hpp"

#include <fmt/format.h>

#include <fstream>
#include <system_error>
#include <thread>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "desk/internal.hpp"
#include "ocr/ocr.hpp"
#include "parser/parser.hpp"

namespace orvelo::desk {

namespace fs = std::filesystem;

std::string localStamp(base::TimePoint t) {
  const base::LocalTime l = base::localTime(t);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", l.year, l.month, l.day, l.hour,
                     l.minute, l.second);
}

// Turns a run stamp such as "2024-03-05 0930" into "2024-03-05 09:30". Anything of another shape
// gives an empty string, which the folder reading uses to pass over files that carry no stamp.
std::string stampTime(std::string_view s) {
  if (s.size() != 15 || s[10] != ' ' || !isDay(s.substr(0, 10))) return {};
  for (char c : s.substr(11))
    if (c < '0' || c > '9') return {};
  return std::string(s.substr(0, 13)) + ":" + std::string(s.substr(13));
}

// Accepts strictly "YYYY-MM-DD" with zero padding. The length is tested first, so the fixed
// positions read below exist.
bool isDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int v[3] = {0, 0, 0};
  // Start and length of year, month and day: in "2024-03-05" they begin at 0, 5 and 8.
  const size_t from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k) {
    for (size_t i = from[k]; i < from[k] + len[k]; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v[k] = v[k] * 10 + (s[i] - '0');
    }
  }
  // The calendar check catches what digits alone cannot: 2024-02-29 passes, while 2023-02-29 and
  // 2024-13-01 fail.
  const std::chrono::year_month_day d{std::chrono::year{v[0]},
                                      std::chrono::month{static_cast<unsigned>(v[1])},
                                      std::chrono::day{static_cast<unsigned>(v[2])}};
  return v[0] >= 1900 && d.ok();
}

// The comparisons are exact, accents and capitals included. An action other than the two named, or
// an empty one, falls through to the general notice.
std::string_view letterTask(std::string_view accion, std::string_view detalle) {
  if (accion == "Agregar") return kBlock;
  if (accion == "Quitar") {
    return detalle.starts_with("Aclaración") ? kNotApplicable : kUnblock;
  }
  return kGeneral;
}

// The text stored in a person's words column. The spaces between the parts keep the last word of
// one from running into the first word of the next.
std::string personWords(std::string_view name, std::string_view alias, std::string_view rfc,
                        std::string_view curp) {
  return parser::fold(std::string(name) + " " + std::string(alias) + " " + std::string(rfc) + " " +
                      std::string(curp));
}

// Fingerprint of the identifiers behind a match, stored with it and compared at the next screening
// to tell whether they changed. Each part ends in a bar even when empty, so a value that moves
// from one field to another changes the result. Reordering the parts or folding them differently
// would make stored pairs differ from new ones, and old matches would count as newly seen.
std::string matchPair(std::string_view account, std::string_view customerKey,
                      std::string_view customerRfc, std::string_view customerCurp,
                      std::string_view personName, std::string_view personRfc,
                      std::string_view personCurp) {
  std::string out;
  for (std::string_view part :
       {account, customerKey, customerRfc, customerCurp, personName, personRfc, personCurp}) {
    out += parser::fold(base::trimSpace(part));
    out += '|';
  }
  return out;
}

std::string CsvTable::field(const std::vector<std::string>& row, std::string_view name) const {
  // The later column wins when a header names one twice, as the extract merge reads them.
  // Every file read here is the program's own: a guarded cell comes back as it was.
  for (size_t i = header.size(); i-- > 0;) {
    // A row shorter than the header yields an empty cell instead of a read past its end.
    if (header[i] == name) return i < row.size() ? std::string(base::csvUnguard(row[i])) : "";
  }
  return {};
}

// Loads the whole file at once and splits the first record off as the header. An empty file is no
// error: it gives a table without header or rows.
base::Result<CsvTable> readTable(const fs::path& file) {
  auto [data, err] = base::readFile(file);
  if (err) return {{}, err};
  std::string_view text = data;
  // Left in place, the mark would become part of the first column's name and lookups of that
  // column would find nothing.
  if (text.starts_with(base::kUtf8Bom)) text.remove_prefix(base::kUtf8Bom.size());
  CsvTable t;
  t.rows = ocr::readCSVLenient(text);
  if (t.rows.empty()) return {std::move(t), {}};
  for (const auto& h : t.rows.front()) t.header.emplace_back(base::trimSpace(h));
  t.rows.erase(t.rows.begin());
  return {std::move(t), {}};
}

// Reads a large CSV in blocks and calls row for each record after the header, holding just the
// unfinished tail between blocks. The table passed along carries the header alone; its rows stay
// empty. The callback cannot stop the reading, so a caller that fails must remember it and ignore
// the records that follow.
base::Error streamTable(
    const fs::path& file,
    const std::function<void(const CsvTable& t, const std::vector<std::string>& row)>& row) {
  std::ifstream in(base::systemPath(file), std::ios::binary);
  if (!in) return base::Error("no se pudo leer «" + base::pathText(file.filename()) + "»");
  CsvTable t;
  bool first = true;
  std::string pending;
  std::vector<char> block(1 << 20);
  // Records end at a line feed outside quotes; the writers quote every field that holds
  // one, so an even count of quotes before a line feed marks the end of a record.
  auto feed = [&](std::string_view text) {
    for (auto& fields : ocr::readCSVLenient(text)) {
      // The flag outlives a single call, so the header is taken from the first piece of the file
      // and not again from later ones.
      if (first) {
        first = false;
        if (!fields.empty() && fields[0].starts_with(base::kUtf8Bom))
          fields[0].erase(0, base::kUtf8Bom.size());
        for (const auto& h : fields) t.header.emplace_back(base::trimSpace(h));
        continue;
      }
      row(t, fields);
    }
  };
  bool quoted = false;
  size_t scanned = 0;
  while (in) {
    // The last read usually comes up short and ends the loop, but its gcount bytes are still
    // appended and scanned in this same pass.
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    pending.append(block.data(), static_cast<size_t>(in.gcount()));
    size_t cut = std::string::npos;
    // Scanning resumes where it stopped and quoted carries over, so a record longer than one block
    // is not counted twice. A doubled quote inside a field flips the flag twice and leaves it as
    // it was. Later line feeds overwrite cut: for the text a,b LF c,d LF e it ends on the second
    // one, and "e" waits for the next block.
    for (size_t i = scanned; i < pending.size(); ++i) {
      if (pending[i] == '"') quoted = !quoted;
      if (pending[i] == '\n' && !quoted) cut = i;
    }
    if (cut == std::string::npos) {
      scanned = pending.size();
      continue;
    }
    feed(std::string_view(pending).substr(0, cut + 1));
    pending.erase(0, cut + 1);
    // The quotes after the cut are counted again from the start of what is left.
    quoted = false;
    for (char c : pending)
      if (c == '"') quoted = !quoted;
    scanned = pending.size();
  }
  // A last record without a closing line feed is still waiting here.
  if (!pending.empty()) feed(pending);
  return {};
}

namespace {

constexpr std::string_view kPragmas =
    // A small cache keeps the idle program small; the pages the desk reads come back from
    // the system's file cache. FULL makes every acknowledged write survive a crash.
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-512;"
    "PRAGMA mmap_size=0; PRAGMA temp_store=FILE; PRAGMA foreign_keys=OFF;";

// Brings the database to a usable state or reports why it is not. An error from any step makes
// openDb set the file aside, so the steps here must fail only for reasons that justify a rebuild.
base::Error prepare(Db& db, const fs::path& file, bool existed) {
  if (base::Error e = db.open(file, true)) return e;
  addFunctions(db);
  if (base::Error e = db.exec(kPragmas)) return e;
  if (existed) {
    // quick_check answers with a single row "ok" for a sound file and otherwise with descriptions
    // of the damage; the first of these becomes the reason shown to the officer.
    Stmt check(db, "PRAGMA quick_check");
    if (!check.step()) {
      return check.error() ? check.error() : base::Error("el archivo no responde");
    }
    if (check.text(0) != "ok") return base::Error(check.text(0));
  }
  return migrate(db);
}

// Renames the damaged file and its companions; the name says when it was set aside.
std::string setAside(const fs::path& file) {
  // "2024-03-05 09:30:00" becomes "2024-03-05-09-30-00", since Windows does not allow a colon in a
  // file name.
  const std::string when = localStamp(base::now());
  std::string suffix = when;
  for (char& c : suffix)
    if (c == ' ' || c == ':') c = '-';
  const std::string name = base::pathText(file.filename()) + ".dañada-" + suffix;
  std::error_code ec;
  // SQLite finds the companions by the database's name. Left behind, they would sit beside the new
  // file as if they were its own; with the suffix after the new name they still belong to the
  // damaged one.
  for (std::string_view extra : {"", "-wal", "-shm"}) {
    fs::path from = file;
    from += base::pathFromText(extra);
    if (!fs::exists(from, ec)) continue;
    fs::path to = file.parent_path() / base::pathFromText(name + std::string(extra));
    fs::rename(from, to, ec);
  }
  return name;
}

// The process's desk, and whether it is still being opened at start (a run that ends
// meanwhile waits for it rather than go unrecorded).
base::Mutex processMu;
base::CondVar processReady;
std::shared_ptr<Desk> process GUARDED_BY(processMu);
// Set before the opening thread starts and cleared by setProcessDesk, which also wakes the
// waiters.
bool opening GUARDED_BY(processMu) = false;

std::shared_ptr<Desk> openedDesk() {
  base::UniqueLock lock(processMu);
  while (opening) processReady.wait(lock);
  return process;
}

// Opens or rebuilds the database; the notice for the page, or empty.
std::string openDb(Desk::Impl* d) REQUIRES(d->mu) {
  std::string notice;
  base::ignoreError(base::makeDirs(d->dir));
  std::error_code ec;
  // Asked before prepare, which creates a missing file; a new one needs no check.
  const bool existed = fs::exists(d->file, ec);
  if (base::Error e = prepare(d->db, d->file, existed)) {
    // Closed before the rename, because Windows refuses to rename a file that is held open.
    d->db.close();
    const std::string aside = setAside(d->file);
    notice = "La base de datos de la bandeja no se podía usar (" + e.message() +
             "); se apartó como «" + aside +
             "» y se reconstruyó con los archivos de la carpeta y el registro de "
             "decisiones.";
    // Second and last attempt, on an empty file. If this fails too, broken keeps the reason and
    // the operations return it instead of touching the closed database.
    if (base::Error again = prepare(d->db, d->file, false)) {
      d->broken = again;
      d->db.close();
    }
  }
  if (d->db.isOpen()) {
    // The write-ahead log holds the same rows as the database, so it gets the same permissions.
    for (std::string_view extra : {"", "-wal", "-shm"}) {
      fs::path f = d->file;
      f += base::pathFromText(extra);
      ownerOnly(f);
    }
    // Kept in the database so that the notice survives a restart; without a new one, the last
    // undismissed notice is shown again.
    if (!notice.empty()) {
      base::ignoreError(Stmt(d->db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('aviso', ?)")
                            .with(notice)
                            .run());
    } else {
      notice = d->db.scalar("SELECT value FROM meta WHERE key = 'aviso'");
    }
    // The mark is written at the end of indexDestination, so a first reading cut short counts as
    // not done. In a fresh database the journal's decisions have no letters to attach to yet, and
    // the replay waits for that reading.
    d->fresh = d->db.scalar("SELECT value FROM meta WHERE key = 'indexed'") != "1";
    if (!d->fresh) replayJournal(*d);
    releaseMemory(d->db);
  }
  return notice;
}

}  // namespace

Desk::Desk(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Desk::~Desk() = default;

std::unique_ptr<Desk> Desk::open(const fs::path& dataDir, Options opts) {
  auto d = std::make_unique<Impl>();
  d->dir = dataDir;
  d->file = dataDir / base::pathFromText(kDbName);
  d->journal = dataDir / base::pathFromText(kJournalName);
  d->opts = std::move(opts);
  std::string notice;
  {
    // Nobody else can reach the desk yet; the lock is taken for the analysis's sake.
    base::MutexLock lock(d->mu);
    notice = openDb(d.get());
  }
  base::MutexLock progress(d->progressMu);
  d->progress.notice = std::move(notice);
  // The Impl stays at its address when the pointer moves, so the lock still held on progressMu is
  // released on a live object.
  return std::unique_ptr<Desk>(new Desk(std::move(d)));
}

bool Desk::needsFirstIndex() {
  base::MutexLock lock(impl_->mu);
  return impl_->db.isOpen() && impl_->fresh;
}

// Reads the account folders one by one, remembering the first error but going on with the others,
// and replays the journal only once their letters and matches are in.
base::Error Desk::indexDestination(const fs::path& destination) {
  Impl& d = *impl_;
  std::vector<base::FolderEntry> folders;
  for (const auto& e : base::listFolder(destination)) {
    if (e.kind == base::FolderEntry::Kind::folder) folders.push_back(e);
  }
  {
    base::MutexLock lock(d.mu);
    if (d.broken) return d.broken;
  }
  {
    base::MutexLock p(d.progressMu);
    d.progress.indexing = true;
    d.progress.done = 0;
    d.progress.total = static_cast<int64_t>(folders.size());
  }
  base::Error first;
  for (const auto& f : folders) {
    const std::string name = base::pathText(f.path.filename());
    {
      base::MutexLock p(d.progressMu);
      d.progress.phase = "Leyendo lo que ya está en la carpeta: «" + name + "»…";
    }
    base::Error e;
    {
      base::UniqueLock lock(d.mu);
      // The page's own requests get their turn between the chunks of a long history.
      e = indexAccount(d, name, f.path, "", 0, [&lock] { lock.yield(); });
    }
    if (e && !first) first = e;
    base::MutexLock p(d.progressMu);
    ++d.progress.done;
  }
  std::string lostNotice;
  {
    base::MutexLock lock(d.mu);
    std::vector<std::string> lost = replayJournal(d);
    if (!lost.empty()) {
      std::string list;
      // The list stops at ten entries to keep the notice readable; the count before it covers them
      // all.
      for (size_t i = 0; i < lost.size() && i < 10; ++i) list += (i ? "; " : "") + lost[i];
      lostNotice = fmt::format(" No se pudieron recuperar {} decisión(es) del registro: {}.",
                               lost.size(), list);
      // What the page shows until dismissed: the notice of the start and this one.
      const std::string kept = d.db.scalar("SELECT value FROM meta WHERE key = 'aviso'");
      base::ignoreError(Stmt(d.db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('aviso', ?)")
                            .with(kept + lostNotice)
                            .run());
    }
    base::ignoreError(applyDecisions(d.db));
    // Follows the folders and the replay: a process that ends before this point reads the
    // destination again at its next start.
    base::ignoreError(d.db.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('indexed', '1')"));
    d.fresh = false;
    releaseMemory(d.db);
  }
  base::MutexLock p(d.progressMu);
  d.progress.notice += lostNotice;
  d.progress.indexing = false;
  d.progress.phase.clear();
  return first;
}

// The run's row goes in first because its id marks what the accounts bring. It stays even when an
// account cannot be read, and the first such error is returned after the remaining accounts have
// had their turn.
base::Error Desk::recordRun(const RunRecord& run) {
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return d.broken;
  int64_t runId = 0;
  {
    Stmt ins(d.db,
             "INSERT INTO runs(started, ended, mode, scheduled, result, problems) VALUES "
             "(?, ?, ?, ?, ?, ?)");
    ins.with(localStamp(run.started), localStamp(run.ended), run.mode, run.scheduled, run.result,
             run.problems);
    if (base::Error e = ins.run()) return e;
    runId = d.db.lastId();
  }
  base::Error first;
  for (const RunAccount& a : run.accounts) {
    base::ignoreError(
        Stmt(d.db, "INSERT OR IGNORE INTO run_accounts(run, account, stamp) VALUES (?, ?, ?)")
            .with(runId, a.name, a.stamp)
            .run());
    // A turn that ended before its files (a failed sign-in) has nothing to read.
    if (a.stamp.empty()) continue;
    // The stamp is not empty here; an empty one would ask indexAccount for the folder's whole
    // history.
    base::Error e = indexAccount(d, a.name, a.folder, a.stamp, runId);
    if (e && !first) first = e;
  }
  releaseMemory(d.db);
  return first;
}

base::Error Desk::recordScreening(const std::string& account, const fs::path& folder) {
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return d.broken;
  return indexScreening(d, account, folder);
}

DeskState Desk::state() {
  Impl& d = *impl_;
  DeskState s;
  {
    base::MutexLock p(d.progressMu);
    s = d.progress;
  }
  base::MutexLock lock(d.mu);
  if (d.broken) {
    s.notice = "La bandeja no está disponible: " + d.broken.message();
    return s;
  }
  // The leading zero makes an empty answer read as 0 where stoll would throw; "12" becomes "012",
  // still 12 in base ten.
  s.letters = std::stoll("0" + d.db.scalar("SELECT count(*) FROM letters"));
  s.pending = std::stoll("0" + d.db.scalar("SELECT count(*) FROM letters WHERE attended = 0"));
  Stmt acc(d.db, "SELECT DISTINCT account FROM letters ORDER BY account");
  while (acc.step()) s.accounts.push_back(acc.text(0));
  return s;
}

// The notice lives in two places, the meta row and the progress copy. Clearing just one would
// bring it back at the next start or leave it on the page now.
base::Error Desk::dismissNotice() {
  Impl& d = *impl_;
  base::Error e;
  {
    base::MutexLock lock(d.mu);
    if (d.broken) return d.broken;
    e = d.db.exec("DELETE FROM meta WHERE key = 'aviso'");
  }
  base::MutexLock p(d.progressMu);
  d.progress.notice.clear();
  return e;
}

std::shared_ptr<Desk> processDesk() {
  base::MutexLock lock(processMu);
  return process;
}

void setProcessDesk(std::shared_ptr<Desk> desk) {
  {
    base::MutexLock lock(processMu);
    process = std::move(desk);
    opening = false;
  }
  processReady.notify_all();
}

void startProcessDesk(const fs::path& dataDir, const fs::path& destination) {
  {
    base::MutexLock lock(processMu);
    // Raised before the thread exists, so that a run ending right after this call waits for the
    // desk instead of finding none.
    opening = true;
  }
  // Checking a large file takes a moment: the program serves meanwhile.
  auto start = [dataDir, destination] {
    std::shared_ptr<Desk> d = Desk::open(dataDir);
    // Published before the first reading, so the page can follow its progress and waiting runs are
    // released.
    setProcessDesk(d);
    if (d->needsFirstIndex()) base::ignoreError(d->indexDestination(destination));
  };
  try {
    std::thread(start).detach();
  } catch (const std::system_error&) {
    // When the system cannot give a thread, the same work runs here and the caller waits for it;
    // otherwise opening would stay true and openedDesk would block for good.
    start();
  }
}

bool active() {
  base::MutexLock lock(processMu);
  return opening || process != nullptr;
}

void afterRun(const RunRecord& run) {
  // An error in the desk is dropped here and does not reach the run that just finished.
  if (auto d = openedDesk()) base::ignoreError(d->recordRun(run));
}

void afterScreening(const fs::path& accountFolder) {
  if (auto d = openedDesk())
    base::ignoreError(d->recordScreening(base::pathText(accountFolder.filename()), accountFolder));
}

}  // namespace orvelo::desk
