// Reading an account folder's files into the database: the download logs give the notices
// and documents, the extract the letters and their persons, the «Coincidencias» files the
// matches. Each account folder is read in one transaction.
#include <algorithm>
#include <map>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "desk/internal.hpp"
#include "ocr/ocr.hpp"

namespace orvelo::desk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAccumulated = "Extracto de oficios (acumulado).csv";

// The files of the folder named prefix + run stamp + ".csv", by stamp.
std::vector<std::pair<std::string, fs::path>> stamped(const fs::path& folder,
                                                      std::string_view prefix) {
  // The pairs sort by stamp, and its fixed width makes text order the order of time, oldest first.
  // Callers depend on it: the first log to name a notice fixes when it was seen, and the last
  // entry is the newest screening.
  std::vector<std::pair<std::string, fs::path>> out;
  for (const auto& e : base::listFolder(folder)) {
    if (e.kind != base::FolderEntry::Kind::file) continue;
    const std::string name = base::pathText(e.path.filename());
    if (!name.starts_with(prefix) || !name.ends_with(".csv")) continue;
    // The 4 is the length of ".csv". For "Bitacora 2024-03-05 0930.csv", 28 characters with a
    // prefix of 9, this takes 28 - 9 - 4 = 15 characters: "2024-03-05 0930".
    std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!stampTime(stamp).empty()) out.emplace_back(std::move(stamp), e.path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A cell the screening wrote with an apostrophe in front so that a spreadsheet keeps it text.
std::string cell(std::string v) {
  // The apostrophe goes only when one of the listed characters follows: "'+52" becomes "+52",
  // while "'abc" keeps its apostrophe.
  if (v.size() > 1 && v[0] == '\'' && std::string_view("=+-@\t\r").find(v[1]) != std::string::npos)
    v.erase(0, 1);
  return v;
}

// Finds or creates the run that stands for a log found on disk. Runs are looked up by stamp alone,
// so accounts whose logs share a stamp share one run. The end time is left empty, as the log's
// name gives just one moment.
int64_t diskRun(Db& db, const std::string& stamp) {
  Stmt find(db, "SELECT id FROM runs WHERE stamp = ? AND from_disk = 1");
  find.with(stamp);
  if (find.step()) return find.integer(0);
  Stmt ins(db,
           "INSERT INTO runs(started, ended, stamp, from_disk, result) VALUES (?, '', ?, 1, ?)");
  ins.with(stampTime(stamp), stamp, "Leída de «Bitacora " + stamp + ".csv»");
  base::ignoreError(ins.run());
  return db.lastId();
}

// Enters each row of a download log as a notice and one of its documents. A runId of 0 means the
// log comes from the history on disk, and its run is then looked up or made from the stamp.
// Reading the same log again adds no duplicates; it refreshes the documents' state.
base::Error downloadLog(Db& db, const std::string& account, const fs::path& file,
                        const std::string& stamp, int64_t runId) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return base::Error("falta «" + base::pathText(file) + "»");
  if (runId == 0) {
    runId = diskRun(db, stamp);
    base::ignoreError(
        Stmt(db, "INSERT OR IGNORE INTO run_accounts(run, account, stamp) VALUES (?, ?, ?)")
            .with(runId, account, stamp)
            .run());
  }
  const std::string seen = stampTime(stamp);
  // A notice already known is left untouched, so it keeps the run and time of the first log that
  // listed it.
  Stmt notice(db,
              "INSERT INTO notices(account, notice_id, date, title, first_run, first_seen) "
              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(account, notice_id) DO NOTHING");
  // The id is looked up because an insert that meets an existing notice adds no row, and the last
  // inserted id would then belong to something else.
  Stmt noticeId(db, "SELECT id FROM notices WHERE account = ? AND notice_id = ?");
  Stmt doc(db,
           "INSERT INTO documents(notice, name, path, state, first_run, first_seen) "
           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(notice, path) DO UPDATE SET state = "
           "excluded.state");
  base::Error failed;
  base::Error read = streamTable(file, [&](const CsvTable& t, const std::vector<std::string>& row) {
    const std::string id = t.field(row, "ID aviso");
    // streamTable goes on to the end of the file, so after a failure the remaining rows are passed
    // over here. Rows without a notice id are skipped too.
    if (failed || id.empty()) return;
    notice.with(account, id, t.field(row, "Fecha aviso"), t.field(row, "Aviso"), runId, seen);
    if ((failed = notice.run())) return;
    noticeId.with(account, id);
    if (!noticeId.step()) {
      failed = noticeId.error() ? noticeId.error() : base::Error("aviso sin registro");
      return;
    }
    const int64_t nid = noticeId.integer(0);
    noticeId.reset();
    doc.with(nid, t.field(row, "Documento"), t.field(row, "Archivo"), t.field(row, "Estado"), runId,
             seen);
    failed = doc.run();
  });
  // A failed write is reported ahead of the reader's own result.
  return failed ? failed : read;
}

// "DD/MM/YYYY" as "YYYY-MM-DD 00:00"; empty when it is not such a date.
std::string letterDay(std::string_view d) {
  if (d.size() != 10 || d[2] != '/' || d[5] != '/') return {};
  // "05/03/2024" is rearranged to "2024-03-05"; isDay then refuses impossible dates such as
  // "31/02/2024".
  std::string iso = std::string(d.substr(6, 4)) + "-" + std::string(d.substr(3, 2)) + "-" +
                    std::string(d.substr(0, 2));
  return isDay(iso) ? iso + " 00:00" : std::string();
}

// Letters per transaction when a long extract is read at first start.
constexpr size_t kChunk = 2000;

// Stores the letters and persons of one extract, which has a row per person with the letter's data
// repeated. The first row of a letter writes the letter and clears its earlier persons; later rows
// append to it. A missing extract is not an error. A pause function lets a long reading give way
// between letters, and replacesElsewhere moves a person found again from an older letter to this
// one.
base::Error extract(Desk::Impl& d, const std::string& account, const fs::path& folder,
                    const fs::path& file, int64_t runId, bool replacesElsewhere, Tx& tx,
                    const std::function<void()>& pause) REQUIRES(d.mu) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  Db& db = d.db;
  // Cut to "YYYY-MM-DD HH:MM", 16 characters, the form in which arrivals are kept.
  const std::string now = localStamp(base::now()).substr(0, 16);
  const std::string folderText = base::pathText(folder);
  Stmt arrivedOf(db,
                 "SELECT first_seen, first_run FROM notices WHERE account = ? AND notice_id = ?");
  // On a known path the letter's data is refreshed, but arrived and first_run are left out of the
  // update, so reading it again does not make an old letter look new.
  Stmt upsert(db,
              "INSERT INTO letters(account, folder, path, notice_id, notice_date, document, "
              "number, date, kind, action, agreement, arrived, first_run) VALUES "
              "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(account, path) DO UPDATE SET "
              "folder = excluded.folder, notice_id = excluded.notice_id, notice_date = "
              "excluded.notice_date, document = excluded.document, number = excluded.number, "
              "date = excluded.date, kind = excluded.kind, action = excluded.action, agreement "
              "= excluded.agreement");
  Stmt letterId(db, "SELECT id FROM letters WHERE account = ? AND path = ?");
  Stmt dropPersons(db, "DELETE FROM persons WHERE letter = ?");
  Stmt dropElsewhere(db,
                     "DELETE FROM persons WHERE rkey = ? AND letter <> ? AND letter IN "
                     "(SELECT id FROM letters WHERE account = ?)");
  Stmt person(db,
              "INSERT INTO persons(letter, pos, name, alias, rfc, curp, birth, review, rkey, "
              "words) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Each letter's database row and the position of its next person. A letter's rows
  // normally come together; one named again further down keeps what came before.
  struct Seen {
    int64_t id, next;
  };
  // Keyed by the document's path and alive for one reading, which is why a letter's old persons
  // are cleared once per reading and not at each of its rows.
  std::map<std::string, Seen> letters;
  size_t done = 0;
  base::Error failed;
  base::Error read = streamTable(file, [&](const CsvTable& t, const std::vector<std::string>& r) {
    const std::string path = t.field(r, "Archivo");
    if (failed || path.empty()) return;
    auto at = letters.find(path);
    if (at == letters.end()) {
      // Counts letters, not rows, and acts before the new letter is written, so letters whose rows
      // stand together are not split. With 2000, the first checkpoint comes at the 2000th letter
      // with 1999 stored, and later ones after 2000 more.
      if (pause && ++done % kChunk == 0) {
        if ((failed = tx.checkpoint(pause))) return;
      }
      const std::string noticeId = t.field(r, "ID aviso");
      std::string arrived;
      int64_t firstRun = runId;
      // Needs the download logs to have been read already; without its notice a letter falls back
      // to the dates below.
      arrivedOf.with(account, noticeId);
      if (arrivedOf.step()) {
        arrived = arrivedOf.text(0);
        // Read from disk, the letter belongs to the run whose log first listed its notice.
        if (firstRun == 0) firstRun = arrivedOf.integer(1);
      }
      arrivedOf.reset();
      // The arrival is the best moment known: when the notice was first seen, else the notice's
      // date, else the letter's own date, and as a last resort the time of this reading.
      if (arrived.empty() && isDay(t.field(r, "Fecha del aviso")))
        arrived = t.field(r, "Fecha del aviso") + " 00:00";
      if (arrived.empty()) arrived = letterDay(t.field(r, "Fecha del oficio"));
      if (arrived.empty()) arrived = now;
      // The letter's own data is written on each of its rows.
      upsert.with(account, folderText, path, noticeId, t.field(r, "Fecha del aviso"),
                  t.field(r, "Documento"), t.field(r, "No. de oficio"),
                  t.field(r, "Fecha del oficio"), t.field(r, "Detalle"), t.field(r, "Acción"),
                  t.field(r, "Acuerdo"), arrived, firstRun);
      if ((failed = upsert.run())) return;
      letterId.with(account, path);
      if (!letterId.step()) {
        failed = letterId.error() ? letterId.error() : base::Error("oficio sin registro");
        return;
      }
      const int64_t lid = letterId.integer(0);
      letterId.reset();
      // The rows that follow rewrite the persons from position 0; without this a second reading
      // would double them. Matches hold the letter and the person's name rather than a person's
      // id, so they do not depend on these rows.
      dropPersons.with(lid);
      if ((failed = dropPersons.run())) return;
      at = letters.emplace(path, Seen{lid, 0}).first;
    }
    const std::string name = t.field(r, "Nombre"), rfc = t.field(r, "RFC"),
                      curp = t.field(r, "CURP"), alias = t.field(r, "Alias");
    // Stored with the person as rkey, which is what dropElsewhere searches for in the account's
    // other letters.
    const std::string key = ocr::recordKey(t.field(r, "No. de oficio"), name, rfc);
    // A person found again under the same letter number leaves the older letter, as the
    // accumulated extract drops its row there.
    if (replacesElsewhere && !name.empty()) {
      dropElsewhere.with(key, at->second.id, account);
      if ((failed = dropElsewhere.run())) return;
    }
    // Positions run 0, 1, 2 and so on within a letter, in the order of the file.
    person.with(at->second.id, at->second.next++, name, alias, rfc, curp,
                t.field(r, "Fecha de nacimiento"), t.field(r, "Revisar"), key,
                personWords(name, alias, rfc, curp));
    failed = person.run();
  });
  return failed ? failed : read;
}

// Stores one screening's rows as matches of letters already in the database. A match is recognised
// by account, letter, customer key and person name, so a later screening updates it instead of
// adding another.
base::Error matches(Db& db, const std::string& account, const fs::path& file,
                    const std::string& stamp, int64_t runId) {
  auto [t, err] = readTable(file);
  if (err) return err;
  const std::string seen = stampTime(stamp);
  Stmt letterId(db, "SELECT id FROM letters WHERE account = ? AND path = ?");
  // In the update, a bare pair is the stored value and excluded.pair the new one, even though pair
  // itself is assigned further down. If a customer's RFC changed since the last screening the two
  // differ, and first_seen and first_run move to this screening; otherwise they stay and last_seen
  // alone advances among the dates.
  Stmt upsert(db,
              "INSERT INTO matches(account, letter, person_name, person_rfc, person_curp, "
              "customer_key, customer_name, customer_rfc, customer_curp, customer_birth, level, "
              "fields, task, pair, first_run, first_seen, last_seen) VALUES "
              "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(account, letter, customer_key, person_name) DO UPDATE SET "
              "person_rfc = excluded.person_rfc, person_curp = excluded.person_curp, "
              "customer_name = excluded.customer_name, customer_rfc = excluded.customer_rfc, "
              "customer_curp = excluded.customer_curp, customer_birth = excluded.customer_birth, "
              "level = excluded.level, fields = excluded.fields, task = excluded.task, "
              // Changed identifiers make it a match the officer has not looked at yet.
              "first_seen = CASE WHEN pair <> excluded.pair THEN excluded.first_seen ELSE "
              "first_seen END, first_run = CASE WHEN pair <> excluded.pair THEN "
              "excluded.first_run ELSE first_run END, "
              "pair = excluded.pair, last_seen = excluded.last_seen");
  for (const auto& raw : t.rows) {
    std::vector<std::string> row;
    for (const auto& c : raw) row.push_back(cell(c));
    letterId.with(account, t.field(row, "Archivo"));
    const bool found = letterId.step();
    const int64_t lid = found ? letterId.integer(0) : 0;
    letterId.reset();
    // A row whose letter is not in the database has nothing to hang from and is skipped, so the
    // extract must be read before the screenings.
    if (!found) continue;
    const std::string key = t.field(row, "Clave de cliente"),
                      crfc = t.field(row, "RFC del cliente"),
                      ccurp = t.field(row, "CURP del cliente"),
                      pname = t.field(row, "Nombre en el oficio"),
                      prfc = t.field(row, "RFC en el oficio"),
                      pcurp = t.field(row, "CURP en el oficio");
    upsert.with(account, lid, pname, prfc, pcurp, key, t.field(row, "Nombre del cliente"), crfc,
                ccurp, t.field(row, "Fecha de nacimiento del cliente"), t.field(row, "Nivel"),
                t.field(row, "Coincide en"), t.field(row, "Qué hacer"),
                matchPair(account, key, crfc, ccurp, pname, prfc, pcurp), runId, seen, seen);
    if (base::Error e = upsert.run()) return e;
  }
  // Notes the account's latest screening, also when it found nothing. Each file overwrites the
  // value, which ends on the newest because the files are read oldest first.
  return Stmt(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)")
      .with("screen:" + account, seen)
      .run();
}

// The screening names its file by the moment it ran: the newest one is the latest.
base::Error newestScreening(Db& db, const std::string& account, const fs::path& folder,
                            int64_t runId) {
  auto files = stamped(folder, "Coincidencias ");
  // An account never screened has no such file, and that is not an error.
  if (files.empty()) return {};
  return matches(db, account, files.back().second, files.back().first, runId);
}

}  // namespace

// Reads one account folder in one of two ways. An empty stamp takes in the whole history: the
// logs, the accumulated extract and the screenings. A stamp takes in just that run's log and
// extract, plus the newest screening. The order is fixed, since letters take their arrival from
// notices and matches need their letters. An early return skips the commit; only what a checkpoint
// has already closed is past that point.
base::Error indexAccount(Desk::Impl& d, const std::string& account, const fs::path& folder,
                         std::string_view stamp, int64_t runId,
                         const std::function<void()>& pause) {
  Db& db = d.db;
  Tx tx(db);
  // Where the account's proof of review goes.
  if (base::Error e = Stmt(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)")
                          .with("folder:" + account, base::pathText(folder))
                          .run())
    return e;
  const std::string runStamp(stamp);
  if (runStamp.empty()) {
    for (const auto& [s, file] : stamped(folder, "Bitacora ")) {
      // One unreadable log or screening does not keep the rest of the history out, whereas a
      // failing extract ends the account.
      base::ignoreError(downloadLog(db, account, file, s, 0));
    }
    if (base::Error e = extract(d, account, folder, folder / base::pathFromText(kAccumulated), 0,
                                false, tx, pause))
      return e;
    for (const auto& [s, file] : stamped(folder, "Coincidencias ")) {
      base::ignoreError(matches(db, account, file, s, 0));
    }
  } else {
    const fs::path log = folder / base::pathFromText("Bitacora " + runStamp + ".csv");
    std::error_code ec;
    // A run may leave no log for an account; downloadLog would report the absence as an error, so
    // it is tested first.
    if (fs::exists(log, ec)) {
      if (base::Error e = downloadLog(db, account, log, runStamp, runId)) return e;
    }
    const fs::path runExtract =
        folder / base::pathFromText("Extracto de oficios " + runStamp + ".csv");
    // The empty pause means no checkpoints: what a run brought to an account is committed together
    // at the end.
    if (base::Error e = extract(d, account, folder, runExtract, runId, true, tx, {})) return e;
    // Taken by its own stamp and not the run's, since the two moments can differ.
    if (base::Error e = newestScreening(db, account, folder, runId)) return e;
  }
  return tx.commit();
}

// The screening alone is read, with run 0 because it belongs to no run.
base::Error indexScreening(Desk::Impl& d, const std::string& account, const fs::path& folder) {
  Tx tx(d.db);
  if (base::Error e = newestScreening(d.db, account, folder, 0)) return e;
  return tx.commit();
}

}  // namespace orvelo::desk
