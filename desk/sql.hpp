// A thin layer over SQLite's C interface: one connection, prepared statements with their
// parameters bound in order, and failures turned into Error values. Private to desk/.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::desk {

class Db;

class Stmt {
 public:
  Stmt(Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, int64_t v);
  Stmt& bindNull(int i);
  // Binds every argument from parameter 1 on.
  template <class... A>
  Stmt& with(const A&... args) {
    int i = 0;
    (bindOne(++i, args), ...);
    return *this;
  }

  // True while a row is there; false at the end or on failure (see error()).
  bool step();
  // Runs a statement that returns no rows; the failure, if any.
  base::Error run();
  void reset();

  std::string text(int col) const;
  int64_t integer(int col) const;
  bool isNull(int col) const;
  const base::Error& error() const { return err_; }

 private:
  void bindOne(int i, std::string_view v) { bind(i, v); }
  void bindOne(int i, const std::string& v) { bind(i, std::string_view(v)); }
  void bindOne(int i, const char* v) { bind(i, std::string_view(v)); }
  void bindOne(int i, int64_t v) { bind(i, v); }
  void bindOne(int i, int v) { bind(i, static_cast<int64_t>(v)); }
  void bindOne(int i, bool v) { bind(i, static_cast<int64_t>(v)); }

  Db& db_;
  sqlite3_stmt* st_ = nullptr;
  base::Error err_;
  bool done_ = false;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens (creating when asked) the database file.
  base::Error open(const std::filesystem::path& file, bool create, bool readOnly = false);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one or more statements without results.
  base::Error exec(std::string_view sql);
  // The first column of the first row, as text; empty when there is no row.
  std::string scalar(std::string_view sql);
  int64_t lastId() const;
  int changes() const;
  base::Error lastError(std::string_view what) const;

  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless commit() succeeded.
class Tx {
 public:
  explicit Tx(Db& db);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  base::Error commit();
  // Commits what is done so far and goes on in a new transaction, after `between` (which
  // lets other callers of the connection in).
  base::Error checkpoint(const std::function<void()>& between);

 private:
  Db& db_;
  bool open_ = false;
};

}  // namespace orvelo::desk
