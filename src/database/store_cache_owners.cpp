// The store's answers for the preview cache's housekeeping, and the device's settings.
#include "base/app_error.h"
#include "database/store.h"

namespace kavri {

std::vector<CacheOwner> Store::list_cache_owners() {
  std::lock_guard lock(mutex_);
  // Instants are the page's UTC texts; the abandonment is the engine's CURRENT_TIMESTAMP. Either
  // may fail to read as a time (NULL), and then the session is never taken for an old one.
  sqlite::Statement query(
      connection_,
      "SELECT s.id, s.status IN ('in_progress', 'reopened') AND src.abandoned_at IS NULL, "
      "CAST(strftime('%s', s.updated_at) AS INTEGER), "
      "CAST(strftime('%s', src.abandoned_at) AS INTEGER), src.abandoned_at IS NOT NULL, "
      "src.folder_path FROM local_sessions s "
      "LEFT JOIN session_sources src ON src.session_id = s.id ORDER BY s.updated_at DESC");
  std::vector<CacheOwner> owners;
  while (query.step()) {
    CacheOwner& owner = owners.emplace_back();
    owner.session_id = query.column_text(0);
    owner.resumable = query.column_int64(1) != 0;
    const bool abandoned = query.column_int64(4) != 0;
    if (!query.column_is_null(2) && (!abandoned || !query.column_is_null(3))) {
      owner.last_activity_unix = std::max(query.column_int64(2), query.column_int64(3));
    }
    if (!query.column_is_null(5)) owner.folder_path = query.column_text(5);
  }
  return owners;
}

std::optional<std::string> Store::read_setting(const std::string& name) {
  std::lock_guard lock(mutex_);
  sqlite::Statement query(connection_, "SELECT value FROM app_settings WHERE name = ?1");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return query.column_text(0);
}

void Store::write_setting(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(connection_,
                              "INSERT INTO app_settings (name, value) VALUES (?1, ?2) "
                              "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
  statement.bind(1, name).bind(2, value).run();
}

}  // namespace kavri
