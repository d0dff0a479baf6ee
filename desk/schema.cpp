// The database's schema and its migrations. Each version's step runs in one transaction
// with the user_version it leads to, so a file is always at one whole version.
#include <sqlite3.h>

#include <string>

#include "desk/internal.hpp"
#include "parser/parser.hpp"

namespace orvelo::desk {

// A file already at version 1 or later skips this text, so an edit here reaches only databases
// created afterwards; a table change needs a new step in kSteps. Letters and notices are unique
// per account, so the same path or notice id may recur under another account. A decision names its
// letter by account and letter_path, with no foreign key, so it does not hang on a row id.
const std::string_view kSchemaV1 = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE runs(
  id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',
  mode TEXT NOT NULL DEFAULT '', scheduled INTEGER NOT NULL DEFAULT 0,
  result TEXT NOT NULL DEFAULT '', problems TEXT NOT NULL DEFAULT '',
  stamp TEXT NOT NULL DEFAULT '', from_disk INTEGER NOT NULL DEFAULT 0);
CREATE INDEX runs_stamp ON runs(stamp);
CREATE TABLE run_accounts(
  run INTEGER NOT NULL REFERENCES runs(id), account TEXT NOT NULL, stamp TEXT NOT NULL,
  PRIMARY KEY(run, account));
CREATE INDEX run_accounts_account ON run_accounts(account, stamp);
CREATE TABLE notices(
  id INTEGER PRIMARY KEY, account TEXT NOT NULL, notice_id TEXT NOT NULL,
  date TEXT NOT NULL, title TEXT NOT NULL, first_run INTEGER, first_seen TEXT NOT NULL,
  UNIQUE(account, notice_id));
CREATE TABLE documents(
  id INTEGER PRIMARY KEY, notice INTEGER NOT NULL REFERENCES notices(id),
  name TEXT NOT NULL, path TEXT NOT NULL, state TEXT NOT NULL, first_run INTEGER,
  first_seen TEXT NOT NULL, UNIQUE(notice, path));
CREATE TABLE letters(
  id INTEGER PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, path TEXT NOT NULL,
  notice_id TEXT NOT NULL, notice_date TEXT NOT NULL, document TEXT NOT NULL,
  number TEXT NOT NULL, date TEXT NOT NULL, kind TEXT NOT NULL, action TEXT NOT NULL,
  agreement TEXT NOT NULL, arrived TEXT NOT NULL, first_run INTEGER,
  attended INTEGER NOT NULL DEFAULT 0, attended_by TEXT NOT NULL DEFAULT '',
  attended_at TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '',
  UNIQUE(account, path));
CREATE INDEX letters_list ON letters(attended, arrived);
CREATE INDEX letters_account ON letters(account, attended, arrived);
CREATE TABLE persons(
  id INTEGER PRIMARY KEY, letter INTEGER NOT NULL REFERENCES letters(id), pos INTEGER NOT NULL,
  name TEXT NOT NULL, alias TEXT NOT NULL, rfc TEXT NOT NULL, curp TEXT NOT NULL,
  birth TEXT NOT NULL, review TEXT NOT NULL, rkey TEXT NOT NULL);
CREATE INDEX persons_letter ON persons(letter);
CREATE INDEX persons_rkey ON persons(rkey);
CREATE TABLE matches(
  id INTEGER PRIMARY KEY, account TEXT NOT NULL, letter INTEGER NOT NULL REFERENCES letters(id),
  person_name TEXT NOT NULL, person_rfc TEXT NOT NULL, person_curp TEXT NOT NULL,
  customer_key TEXT NOT NULL, customer_name TEXT NOT NULL, customer_rfc TEXT NOT NULL,
  customer_curp TEXT NOT NULL, customer_birth TEXT NOT NULL, level TEXT NOT NULL,
  fields TEXT NOT NULL, pair TEXT NOT NULL, first_run INTEGER, first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL, UNIQUE(account, letter, customer_key, person_name));
CREATE INDEX matches_letter ON matches(letter);
CREATE INDEX matches_pair ON matches(pair);
CREATE TABLE decisions(
  uid TEXT PRIMARY KEY, kind TEXT NOT NULL, account TEXT NOT NULL, letter_path TEXT NOT NULL,
  pair TEXT NOT NULL, subject TEXT NOT NULL, note TEXT NOT NULL, who TEXT NOT NULL,
  at TEXT NOT NULL);
CREATE INDEX decisions_letter ON decisions(account, letter_path, at);
CREATE INDEX decisions_pair ON decisions(pair, at);
CREATE INDEX decisions_day ON decisions(account, at);
CREATE INDEX notices_run ON notices(first_run);
CREATE INDEX letters_run ON letters(first_run);
CREATE INDEX matches_run ON matches(first_run);
)sql";

namespace {

// Version 2: the task the screening gives each match, and the word index of the search.
constexpr std::string_view kToV2 = R"sql(
ALTER TABLE matches ADD COLUMN task TEXT NOT NULL DEFAULT '';
ALTER TABLE persons ADD COLUMN words TEXT NOT NULL DEFAULT '';
UPDATE persons SET words = fold(name || ' ' || alias || ' ' || rfc || ' ' || curp);
CREATE VIRTUAL TABLE person_words USING fts5(
  words, content='persons', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 4');
INSERT INTO person_words(person_words) VALUES('rebuild');
CREATE TRIGGER persons_ai AFTER INSERT ON persons BEGIN
  INSERT INTO person_words(rowid, words) VALUES (new.id, new.words);
END;
CREATE TRIGGER persons_ad AFTER DELETE ON persons BEGIN
  INSERT INTO person_words(person_words, rowid, words) VALUES('delete', old.id, old.words);
END;
)sql";

// The view does not own its SQL, which must outlive the table, as string literals do.
struct Step {
  int version;
  std::string_view sql;
};
// Kept in ascending order: each step writes its own version, so a lower one placed last would
// leave the file marked too old. A step above kSchemaVersion would make migrate() refuse the file
// at the next opening.
const Step kSteps[] = {{1, kSchemaV1}, {2, kToV2}};

void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1) return sqlite3_result_null(ctx);
  // The text is fetched before its byte count, because this call may convert the value and change
  // its length.
  const unsigned char* p = sqlite3_value_text(argv[0]);
  if (!p) return sqlite3_result_null(ctx);
  std::string out = parser::fold(std::string_view(
      reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since `out` is gone when the function returns.
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Must run before migrate(), whose version 2 step calls fold() in an UPDATE. SQLite keeps such
// functions with the connection and not in the file, so a reopened database needs them registered
// again.
void addFunctions(Db& db) {
  sqlite3_create_function(db.handle(), "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          foldFunction, nullptr, nullptr);
}

// Applies the steps above the file's version: a new file at 0 gets steps 1 and 2, a file at 1 only
// step 2. If step 2 fails on a new file, it stays at version 1 and the next call goes on from
// there.
base::Error migrate(Db& db) {
  // The leading zero keeps std::stoi from throwing on empty text: "" becomes "0", and "2" becomes
  // "02", still 2.
  const int current = std::stoi("0" + db.scalar("PRAGMA user_version"));
  // A newer file is refused before anything is written to it.
  if (current > kSchemaVersion) {
    return base::Error("la base de datos es de una versión más nueva del programa (esquema " +
                       std::to_string(current) + ")");
  }
  for (const Step& s : kSteps) {
    if (s.version <= current) continue;
    Tx tx(db);
    if (base::Error e = db.exec(s.sql)) return e;
    if (base::Error e = db.exec("PRAGMA user_version = " + std::to_string(s.version))) return e;
    if (base::Error e = tx.commit()) return e;
  }
  return {};
}

}  // namespace orvelo::desk
