#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/sqlite.h"

namespace kavri {

inline constexpr const char* kStoreFileName = "kavri-select.sqlite3";

// The local selection store: one SQLite connection behind the database lock. Every public
// operation takes the lock for its own statements only, so a caller that writes and then reads
// a snapshot lets other commands in between. Engine failures throw AppError `Database`; a failed
// write is rolled back and leaves the store as it was.
class Store {
 public:
  // Creates the data directory (and parents), opens or creates the store file in it, and
  // prepares the connection and the schema. Throws AppError (Io or Database) on any failure.
  static std::unique_ptr<Store> open(const std::filesystem::path& data_dir);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const std::filesystem::path& path() const { return path_; }

  // Sessions and snapshots.
  void create_session(const NewLocalSession& session);
  // Throws AppError `SessionNotFound` for an unknown id.
  LocalSessionSnapshot read_snapshot(const std::string& session_id);
  // The latest session that is neither completed nor abandoned.
  std::optional<std::string> latest_resumable_session_id();
  // Throws AppError `SessionNotFound` for an unknown id.
  SessionSource read_session_source(const std::string& session_id);
  // Leaves the session and its events in place but never offers it for resuming again.
  // Throws AppError `SessionNotFound` for an unknown id.
  void abandon_session(const std::string& session_id);
  // Points the session's deliveries at another ERP, or at none. Throws AppError
  // `SessionNotFound` for an unknown id.
  void set_session_erp_base_url(const std::string& session_id,
                                const std::optional<std::string>& erp_base_url);

  // The order list: sessions changed at or after `since` (an instant in the page's form), most
  // recently changed first.
  std::vector<OrderSummary> list_orders_since(const std::string& since);
  // Every session with events still waiting for delivery, oldest first, however old.
  std::vector<OrderSummary> list_waiting_sessions();

  // What the preview caches on disk are to the store: every session's id, whether it can still be
  // resumed, when it last changed (Unix seconds; absent when its instants do not read as times),
  // and the folder it was made from.
  std::vector<CacheOwner> list_cache_owners();
  // Settings of the device, by name; absent when never saved.
  std::optional<std::string> read_setting(const std::string& name);
  void write_setting(const std::string& name, const std::string& value);

  // Event log. Validates, logs, applies and queues one event in one transaction.
  void append_event(const SelectionEventRecord& event);

  // Sync queue.
  std::vector<SelectionEventRecord> list_pending_events(const std::string& session_id,
                                                        std::int64_t limit);
  void mark_events_synced(const std::vector<std::string>& event_ids);

  // The admin_security row.
  struct AdminSecurity {
    std::optional<std::string> password_hash;
    std::uint32_t failed_attempts = 0;
    std::int64_t locked_until_epoch = 0;  // negative stored values read as 0
    std::uint32_t lockouts = 0;           // lockouts since the last right password
  };
  AdminSecurity read_admin_security();
  // Also clears the attempts, the lockout and the count of lockouts.
  void write_admin_password(const std::string& password_hash);
  void write_admin_attempts(std::uint32_t failed_attempts, std::int64_t locked_until_epoch,
                            std::uint32_t lockouts);

 private:
  struct Statements;
  Store(std::filesystem::path path, sqlite::Connection connection);
  std::vector<OrderSummary> read_orders(sqlite::Statement& query);

  std::filesystem::path path_;
  std::mutex mutex_;  // the database lock
  sqlite::Connection connection_;
  std::unique_ptr<Statements> statements_;
};

}  // namespace kavri
