/*
 * Wraps the SQLite C API. A Connection owns the database handle, and a Statement is prepared once
 * against it and reused through reset, bind and step cycles. A WriteTransaction brackets a group
 * of writes with BEGIN IMMEDIATE and then COMMIT or ROLLBACK. Failures reported by prepare, bind,
 * step, exec and commit become AppError database errors that carry the engine's message text.
 */
#include "database/sqlite.h"

#include "base/app_error.h"

namespace kavri::sqlite {

void throw_database_error(sqlite3* db) {
  // A null handle means the engine could not allocate a connection at all, so there is no handle
  // to ask for a message.
  throw AppError::database(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

Connection::~Connection() {
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void Connection::execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message filled in by sqlite3_exec is preferred. It is freed before the throw, and
    // freeing a null pointer does nothing.
    std::string text = error != nullptr ? error : sqlite3_errmsg(handle_);
    sqlite3_free(error);
    throw AppError::database(text);
  }
}

Statement::Statement(Connection& connection, const char* sql) : db_(connection.get()) {
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
    throw_database_error(db_);
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

void Statement::fail() const { throw_database_error(db_); }

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the old bindings, so they are cleared here too. A parameter the caller
  // then leaves unbound reads as NULL.
  sqlite3_clear_bindings(stmt_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail();
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Keep the engine's text before reset() replaces it.
  std::string text = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw AppError::database(text);
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::column_text(int index) const { return std::string(column_view(index)); }

// The view points into the engine's buffer and lasts only until the next step or reset. A NULL
// column reads as an empty view, the same as '', and column_is_null tells the two apart.
std::string_view Statement::column_view(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection) {
  connection_.execute("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
  if (!committed_ && connection_.in_transaction()) {
    // A failed rollback changes nothing we could report; the caller's failure stands.
    sqlite3_exec(connection_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void WriteTransaction::commit() {
  connection_.execute("COMMIT");
  // committed_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still rolls
  // back any transaction that is still open.
  committed_ = true;
}

}  // namespace kavri::sqlite
