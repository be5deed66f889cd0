#pragma once

namespace kavri {

// Run at every start as one batch. Every CREATE is IF NOT EXISTS and the seed row is OR IGNORE,
// so an existing store keeps all of its rows. A column added later is in its table here for new
// stores and in kAddedColumns for stores made before it.
inline constexpr const char* kStoreSchema = R"sql(
CREATE TABLE IF NOT EXISTS local_sessions (
  id TEXT PRIMARY KEY,
  order_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('in_progress', 'completed', 'reopened')),
  last_sequence INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS local_photos (
  session_id TEXT NOT NULL REFERENCES local_sessions(id) ON DELETE CASCADE,
  photo_key TEXT NOT NULL,
  sequence_number INTEGER NOT NULL,
  display_name TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('kept', 'hidden')),
  note TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (session_id, photo_key),
  UNIQUE (session_id, sequence_number)
);
CREATE TABLE IF NOT EXISTS selection_events (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES local_sessions(id) ON DELETE CASCADE,
  sequence_number INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  photo_key TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (session_id, sequence_number)
);
CREATE TABLE IF NOT EXISTS sync_queue (
  event_id TEXT PRIMARY KEY REFERENCES selection_events(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL REFERENCES local_sessions(id) ON DELETE CASCADE,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  synced_at TEXT
);
CREATE TABLE IF NOT EXISTS cache_entries (
  session_id TEXT NOT NULL REFERENCES local_sessions(id) ON DELETE CASCADE,
  photo_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  cache_path TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  last_accessed_at TEXT NOT NULL,
  PRIMARY KEY (session_id, photo_key, kind)
);
CREATE TABLE IF NOT EXISTS session_sources (
  session_id TEXT PRIMARY KEY REFERENCES local_sessions(id) ON DELETE CASCADE,
  folder_path TEXT,
  excluded_paths_json TEXT NOT NULL DEFAULT '[]',
  abandoned_at TEXT,
  target_count INTEGER,
  erp_base_url TEXT
);
CREATE TABLE IF NOT EXISTS admin_security (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  password_hash TEXT,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  locked_until_epoch INTEGER NOT NULL DEFAULT 0,
  lockouts INTEGER NOT NULL DEFAULT 0
);
-- The waiting events alone: the deliverer asks for them every few seconds, and the queue holds
-- years of delivered ones.
CREATE INDEX IF NOT EXISTS sync_queue_waiting ON sync_queue (session_id) WHERE synced_at IS NULL;
INSERT OR IGNORE INTO admin_security (singleton, password_hash, failed_attempts, locked_until_epoch)
VALUES (1, NULL, 0, 0);
CREATE TABLE IF NOT EXISTS app_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// A column that stores made before it lack: added to such a store when it opens. Only ever
// appended to, so that every older store file keeps opening.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
};
inline constexpr AddedColumn kAddedColumns[] = {
    // Lockouts since the last right password; each one doubles the next.
    {"admin_security", "lockouts", "INTEGER NOT NULL DEFAULT 0"},
    // The package's photo count and the ERP each session was made with.
    {"session_sources", "target_count", "INTEGER"},
    {"session_sources", "erp_base_url", "TEXT"},
};

}  // namespace kavri
