/*
 * Prepares, binds and steps statements on one SQLite connection and turns its result codes into
 * Error values. A statement that failed to prepare ignores binds and steps and keeps its error, so
 * a caller can chain the calls and check once at the end. Transactions go through the same
 * connection as plain BEGIN, COMMIT and ROLLBACK. Statements and transactions hold a reference to
 * their Db, which must outlive them.
 */
#include "desk/sql.hpp"

#include "base/path_text.hpp"

namespace orvelo::desk {

Stmt::Stmt(Db& db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &st_, nullptr) !=
      SQLITE_OK) {
    err_ = db.lastError("consulta");
    st_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, std::string_view v) {
  if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bind(int i, int64_t v) {
  if (st_) sqlite3_bind_int64(st_, i, v);
  return *this;
}

Stmt& Stmt::bindNull(int i) {
  if (st_) sqlite3_bind_null(st_, i);
  return *this;
}

bool Stmt::step() {
  if (!st_ || done_) return false;
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  // Stepping SQLite again after the end would start the statement over; done_ prevents that until
  // reset().
  done_ = true;
  if (rc != SQLITE_DONE) err_ = db_.lastError("consulta");
  return false;
}

base::Error Stmt::run() {
  if (err_) return err_;
  while (step()) {
  }
  // Copied first, because reset() clears err_.
  base::Error e = err_;
  reset();
  return e;
}

void Stmt::reset() {
  if (!st_) return;
  sqlite3_reset(st_);
  // sqlite3_reset keeps the old bindings; clearing them makes a parameter not bound again NULL.
  sqlite3_clear_bindings(st_);
  done_ = false;
  err_ = {};
}

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

bool Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Db::~Db() { close(); }

base::Error Db::open(const std::filesystem::path& file, bool create, bool readOnly) {
  close();
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
  // The connection is used under the desk's own lock, one caller at a time.
  flags |= SQLITE_OPEN_NOMUTEX;
  const std::string name = base::pathText(file);
  if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // The message is read before close(), which drops the handle holding it.
    base::Error e = lastError("no se pudo abrir la base de datos");
    close();
    return e;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  return {};
}

void Db::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

base::Error Db::exec(std::string_view sql) {
  std::string s(sql);
  if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return lastError("base de datos");
  }
  return {};
}

std::string Db::scalar(std::string_view sql) {
  Stmt st(*this, sql);
  return st.step() ? st.text(0) : std::string();
}

int64_t Db::lastId() const { return sqlite3_last_insert_rowid(db_); }

int Db::changes() const { return sqlite3_changes(db_); }

base::Error Db::lastError(std::string_view what) const {
  return base::Error(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "sin conexión"));
}

// IMMEDIATE takes the write lock now, not at the first write. A constructor returns no error, so
// commit() reports a failed start.
Tx::Tx(Db& db) : db_(db) { open_ = db_.exec("BEGIN IMMEDIATE").ok(); }

Tx::~Tx() {
  if (open_) base::ignoreError(db_.exec("ROLLBACK"));
}

base::Error Tx::commit() {
  if (!open_) return base::Error("no se pudo empezar la transacción");
  base::Error e = db_.exec("COMMIT");
  // After a failed COMMIT open_ stays true, so the destructor rolls back.
  if (!e) open_ = false;
  return e;
}

base::Error Tx::checkpoint(const std::function<void()>& between) {
  if (base::Error e = commit()) return e;
  // No transaction is open here, so others can write.
  if (between) between();
  open_ = db_.exec("BEGIN IMMEDIATE").ok();
  return open_ ? base::Error() : base::Error("no se pudo seguir la transacción");
}

}  // namespace orvelo::desk
