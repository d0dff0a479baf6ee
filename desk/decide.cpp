// The officer's decisions: written first to the journal (flushed), then to the database,
// and only then acknowledged.
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "desk/internal.hpp"

namespace orvelo::desk {

namespace {

// Counted in characters by runeCount, not in bytes. The refusal text in checkNote spells out 1000,
// so both must change together.
constexpr size_t kMaxNote = 1000;

// The letter is held as account and path, not as a row id; applyDecisions finds its row in letters
// by those two. The callers fill in what was decided, record fills in uid, who and at, and pair
// stays empty for attend and reopen.
struct Decision {
  std::string uid, kind, account, letterPath, pair, subject, note, who, at;
};

// The keys must match those parseLine asks for, or replay reports the line as lost. The final line
// end marks the line as whole for replayJournal.
std::string journalLine(const Decision& d) {
  base::JsonWriter w;
  w.beginObject();
  w.key("uid").value(d.uid);
  w.key("kind").value(d.kind);
  w.key("account").value(d.account);
  w.key("letter").value(d.letterPath);
  w.key("pair").value(d.pair);
  w.key("subject").value(d.subject);
  w.key("note").value(d.note);
  w.key("who").value(d.who);
  w.key("at").value(d.at);
  w.endObject();
  return w.str() + "\n";
}

// Parsing runs with exceptions off: malformed text yields a discarded value, which is not an
// object, so it ends as false. On false, d may be partly filled.
bool parseLine(std::string_view line, Decision& d) {
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return false;
  auto text = [&](const char* k, std::string& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  return text("uid", d.uid) && text("kind", d.kind) && text("account", d.account) &&
         text("letter", d.letterPath) && text("pair", d.pair) && text("subject", d.subject) &&
         text("note", d.note) && text("who", d.who) && text("at", d.at) && !d.uid.empty();
}

// A row that breaks a uniqueness constraint is skipped without an error, so success does not prove
// that a row was added.
base::Error insert(Db& db, const Decision& d) {
  return Stmt(db,
              "INSERT OR IGNORE INTO decisions(uid, kind, account, letter_path, pair, subject, "
              "note, who, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .with(d.uid, d.kind, d.account, d.letterPath, d.pair, d.subject, d.note, d.who, d.at)
      .run();
}

base::Error checkNote(std::string_view note) {
  if (!base::validUTF8(note))
    return base::Error::wrapping("La nota no es texto válido.", errRefused);
  if (base::runeCount(note) > kMaxNote)
    return base::Error::wrapping("La nota es demasiado larga (máximo 1000 caracteres).",
                                 errRefused);
  return {};
}

// Journal first: a decision on disk there survives whatever happens to the database.
base::Error record(Desk::Impl& d, Decision& dec) REQUIRES(d.mu) {
  // The same uid goes into the journal line and the row, so replay brings back this decision under
  // its own identity.
  dec.uid = base::randomHex(12);
  dec.who = d.opts.who();
  dec.at = localStamp(base::now());
  if (base::Error e = appendDurable(d.journal, journalLine(dec)))
    return base::wrap("no se pudo guardar la decisión", e);
  ownerOnly(d.journal);
  // An error from here on leaves the line in the journal, where replayJournal can still pick it
  // up.
  Tx tx(d.db);
  if (base::Error e = insert(d.db, dec)) return e;
  // Only these two kinds change letters; confirm and dismiss are kept in decisions alone. A reopen
  // also overwrites who, when and note.
  if (dec.kind == "attend" || dec.kind == "reopen") {
    const bool on = dec.kind == "attend";
    base::Error e = Stmt(d.db,
                         "UPDATE letters SET attended = ?, attended_by = ?, attended_at = ?, "
                         "note = ? WHERE account = ? AND path = ?")
                        .with(on, dec.who, dec.at, dec.note, dec.account, dec.letterPath)
                        .run();
    if (e) return e;
  }
  return tx.commit();
}

}  // namespace

// Reapplies the decisions oldest first, so the latest wins: an attend followed by a reopen leaves
// attended false. Equal stamps fall back to insertion order through rowid.
base::Error applyDecisions(Db& db) {
  Stmt all(db,
           "SELECT kind, account, letter_path, note, who, at FROM decisions WHERE kind IN "
           "('attend', 'reopen') ORDER BY at, rowid");
  Stmt set(db,
           "UPDATE letters SET attended = ?, attended_by = ?, attended_at = ?, note = ? WHERE "
           "account = ? AND path = ?");
  while (all.step()) {
    // The indexes follow the SELECT, while the arguments follow the UPDATE: who, at and note, then
    // account and path.
    set.with(all.text(0) == "attend", all.text(4), all.text(5), all.text(3), all.text(1),
             all.text(2));
    if (base::Error e = set.run()) return e;
  }
  // The loop also ends when a step fails, so the error has to be read here.
  return all.error();
}

// Returns a description of each complete line that cannot be parsed; a journal that cannot be read
// gives an empty list.
std::vector<std::string> replayJournal(Desk::Impl& d) {
  std::vector<std::string> lost;
  auto [data, err] = base::readFile(d.journal);
  if (err) return lost;
  bool added = false;
  size_t start = 0, lineNo = 0;
  Tx tx(d.db);
  while (start < data.size()) {
    const size_t end = data.find('\n', start);
    // A last line without its line end was never acknowledged: the write stopped midway.
    if (end == std::string::npos) break;
    // Counted before blank lines are skipped, so the reported number matches the line in the file.
    ++lineNo;
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    if (base::trimSpace(line).empty()) continue;
    Decision dec;
    if (!parseLine(line, dec)) {
      // The cut is at 80 bytes and may split a character, such as an ñ on bytes 80 and 81, so the
      // text is repaired after it.
      std::string shown = base::toValidUTF8(line.substr(0, 80));
      lost.push_back("línea " + std::to_string(lineNo) + " («" + shown + "»)");
      continue;
    }
    // The change count tells a new row from an ignored one; without new rows, letters is left as
    // it is.
    if (insert(d.db, dec).ok() && d.db.changes() > 0) added = true;
  }
  if (added) base::ignoreError(applyDecisions(d.db));
  base::ignoreError(tx.commit());
  return lost;
}

base::Error Desk::attend(int64_t letterId, bool attended, std::string_view note) {
  if (base::Error e = checkNote(note)) return e;
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return d.broken;
  Stmt find(d.db, "SELECT account, path, number FROM letters WHERE id = ?");
  find.with(letterId);
  // No row and a failed query both give false, so the error is checked before the letter is
  // reported as missing.
  if (!find.step()) {
    if (find.error()) return find.error();
    return base::Error::wrapping("No existe el oficio indicado.", errRefused);
  }
  Decision dec;
  dec.kind = attended ? "attend" : "reopen";
  dec.account = find.text(0);
  dec.letterPath = find.text(1);
  // A letter without a number is named by its path.
  dec.subject = "Oficio " + (find.text(2).empty() ? find.text(1) : find.text(2));
  dec.note = std::string(base::trimSpace(note));
  return record(d, dec);
}

base::Error Desk::decideMatch(int64_t matchId, bool confirm, std::string_view note) {
  if (base::Error e = checkNote(note)) return e;
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return d.broken;
  Stmt find(d.db,
            "SELECT m.account, l.path, m.pair, m.customer_key, m.customer_name, m.person_name "
            "FROM matches m JOIN letters l ON l.id = m.letter WHERE m.id = ?");
  find.with(matchId);
  if (!find.step()) {
    if (find.error()) return find.error();
    return base::Error::wrapping("No existe la coincidencia indicada.", errRefused);
  }
  Decision dec;
  dec.kind = confirm ? "confirm" : "dismiss";
  dec.account = find.text(0);
  dec.letterPath = find.text(1);
  dec.pair = find.text(2);
  dec.subject = "Cliente " + find.text(3) + " (" + find.text(4) + ") y «" + find.text(5) + "»";
  dec.note = std::string(base::trimSpace(note));
  return record(d, dec);
}

}  // namespace orvelo::desk
