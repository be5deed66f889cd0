#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace kavri::sqlite {

// Thin RAII wrappers over the SQLite C API. Every engine failure throws AppError `Database` with
// the engine's text.

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  ~Connection();
  Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return handle_; }
  // Runs one or more statements without results.
  void execute(const char* sql);
  bool in_transaction() const { return handle_ != nullptr && !sqlite3_get_autocommit(handle_); }
  int changes() const { return sqlite3_changes(handle_); }

 private:
  sqlite3* handle_ = nullptr;
};

// A prepared statement, prepared once and reused: each use starts with reset().
class Statement {
 public:
  Statement() = default;
  Statement(Connection& connection, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Clears the previous run's state and bindings.
  Statement& reset();
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_null(int index);
  Statement& bind_optional(int index, const std::optional<std::string>& text);

  // Steps once; true while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::int64_t column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
  std::string column_text(int index) const;
  std::string_view column_view(int index) const;
  bool column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

 private:
  [[noreturn]] void fail() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() succeeded, and only
// while the connection is still inside a transaction (a failed statement may have ended it).
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool committed_ = false;
};

[[noreturn]] void throw_database_error(sqlite3* db);

}  // namespace kavri::sqlite
