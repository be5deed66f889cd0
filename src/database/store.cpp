/*
 * Keeps each session in one SQLite file: its photos, an append-only log of selection events, a
 * queue of those events awaiting delivery, the session's source folder and ERP, and the single
 * admin password row. Store::open creates the directory and file, applies the schema and adds any
 * missing columns. The store's queries are prepared once in Statements, and the methods that use
 * them lock mutex_ first; read_orders relies on its caller holding the lock. Multi-row writes run
 * in a WriteTransaction, so a throw rolls them back together. append_event logs an event, applies
 * it, advances the session counter and queues the event; list_pending_events and
 * mark_events_synced drain that queue.
 */
#include "database/store.h"

#include <limits>
#include <system_error>

#include "base/app_error.h"
#include "base/debug_assert.h"
#include "database/schema.h"

namespace kavri {
namespace {

// One order-list row per session; the three counts are read from their keys (the photos') and
// from the index of waiting events.
constexpr const char* kOrderColumns =
    "SELECT s.id, s.order_id, s.status, s.created_at, s.updated_at, "
    "src.abandoned_at IS NOT NULL, src.target_count, src.erp_base_url, "
    "(SELECT COUNT(*) FROM local_photos p WHERE p.session_id = s.id), "
    "(SELECT COUNT(*) FROM local_photos p WHERE p.session_id = s.id AND p.state = 'hidden'), "
    "(SELECT COUNT(*) FROM sync_queue q WHERE q.session_id = s.id AND q.synced_at IS NULL) "
    "FROM local_sessions s LEFT JOIN session_sources src ON src.session_id = s.id ";

// Appends a filter and an order to the shared columns. The returned string is a temporary that
// lives to the end of the full expression, so its c_str() stays valid while the Statement
// constructor prepares it.
std::string order_query(const char* rest) { return std::string(kOrderColumns) + rest; }

}  // namespace

// Holds every prepared query of the store, built once against the store's connection and reused
// through reset and bind. Parameters are numbered ?1, ?2 and so on, so a bind call may name them
// out of order.
struct Store::Statements {
  // The INSERT OR IGNORE statements leave an existing row untouched, including when two photos
  // clash on a sequence number. set_source_erp and abandon_source are upserts that create the
  // source row when a session has none. insert_session starts a session as in_progress with
  // last_sequence 0.
  explicit Statements(sqlite::Connection& db)
      : insert_session(db,
                       "INSERT OR IGNORE INTO local_sessions (id, order_id, status, last_sequence, "
                       "created_at, updated_at) VALUES (?1, ?2, 'in_progress', 0, ?3, ?3)"),
        insert_photo(
            db,
            "INSERT OR IGNORE INTO local_photos (session_id, photo_key, sequence_number, "
            "display_name, state, note, updated_at) VALUES (?1, ?2, ?3, ?4, 'kept', '', ?5)"),
        select_session(db,
                       "SELECT order_id, status, last_sequence FROM local_sessions WHERE id = ?1"),
        select_photos(
            db,
            "SELECT photo_key, sequence_number, display_name, state, note FROM local_photos "
            "WHERE session_id = ?1 ORDER BY sequence_number"),
        // Reaches the queue through the session's events, which are keyed by session; the queue
        // itself has no index on its session, and a studio's store holds years of events.
        count_pending(
            db,
            "SELECT COUNT(*) FROM selection_events e JOIN sync_queue q ON q.event_id = e.id "
            "WHERE e.session_id = ?1 AND q.synced_at IS NULL"),
        select_resumable(
            db,
            "SELECT id FROM local_sessions WHERE status IN ('in_progress', 'reopened') "
            "AND id NOT IN (SELECT session_id FROM session_sources WHERE abandoned_at IS NOT NULL) "
            "ORDER BY updated_at DESC, created_at DESC, id DESC LIMIT 1"),
        insert_source(
            db,
            "INSERT OR IGNORE INTO session_sources (session_id, folder_path, "
            "excluded_paths_json, target_count, erp_base_url) VALUES (?1, ?2, ?3, ?4, ?5)"),
        select_source(db,
                      "SELECT s.updated_at, src.folder_path, src.excluded_paths_json, "
                      "src.abandoned_at IS NOT NULL, src.target_count, src.erp_base_url "
                      "FROM local_sessions s "
                      "LEFT JOIN session_sources src ON src.session_id = s.id WHERE s.id = ?1"),
        set_source_erp(
            db,
            "INSERT INTO session_sources (session_id, erp_base_url) VALUES (?1, ?2) "
            "ON CONFLICT (session_id) DO UPDATE SET erp_base_url = excluded.erp_base_url"),
        list_orders_since(db,
                          order_query("WHERE s.updated_at >= ?1 "
                                      "ORDER BY s.updated_at DESC, s.created_at DESC, s.id DESC")
                              .c_str()),
        list_waiting(db, order_query("WHERE s.id IN (SELECT session_id FROM sync_queue "
                                     "WHERE synced_at IS NULL) ORDER BY s.created_at, s.id")
                             .c_str()),
        abandon_source(db,
                       "INSERT INTO session_sources (session_id, abandoned_at) "
                       "VALUES (?1, CURRENT_TIMESTAMP) ON CONFLICT (session_id) DO UPDATE SET "
                       "abandoned_at = COALESCE(abandoned_at, excluded.abandoned_at)"),
        event_exists(db, "SELECT 1 FROM selection_events WHERE id = ?1"),
        select_session_state(db, "SELECT last_sequence, status FROM local_sessions WHERE id = ?1"),
        insert_event(db,
                     "INSERT INTO selection_events (id, session_id, sequence_number, event_type, "
                     "photo_key, payload_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
        update_photo_state(db,
                           "UPDATE local_photos SET state = ?1, updated_at = ?2 "
                           "WHERE session_id = ?3 AND photo_key = ?4"),
        update_photo_note(db,
                          "UPDATE local_photos SET note = ?1, updated_at = ?2 "
                          "WHERE session_id = ?3 AND photo_key = ?4"),
        update_session_status(db, "UPDATE local_sessions SET status = ?2 WHERE id = ?1"),
        advance_session(
            db, "UPDATE local_sessions SET last_sequence = ?1, updated_at = ?2 WHERE id = ?3"),
        queue_event(db,
                    "INSERT INTO sync_queue (event_id, session_id, attempt_count, next_attempt_at, "
                    "synced_at) VALUES (?1, ?2, 0, ?3, NULL)"),
        list_pending(db,
                     "SELECT e.id, e.session_id, e.sequence_number, e.event_type, e.photo_key, "
                     "e.payload_json, e.created_at FROM selection_events e INNER JOIN sync_queue q "
                     "ON q.event_id = e.id WHERE e.session_id = ?1 AND q.synced_at IS NULL "
                     "ORDER BY e.sequence_number LIMIT ?2"),
        mark_synced(db, "UPDATE sync_queue SET synced_at = CURRENT_TIMESTAMP WHERE event_id = ?1"),
        select_admin(db,
                     "SELECT password_hash, failed_attempts, locked_until_epoch, lockouts "
                     "FROM admin_security WHERE singleton = 1"),
        update_admin_password(db,
                              "UPDATE admin_security SET password_hash = ?1, failed_attempts = 0, "
                              "locked_until_epoch = 0, lockouts = 0 WHERE singleton = 1"),
        update_admin_attempts(db,
                              "UPDATE admin_security SET failed_attempts = ?1, "
                              "locked_until_epoch = ?2, lockouts = ?3 WHERE singleton = 1") {}

  sqlite::Statement insert_session, insert_photo, select_session, select_photos, count_pending,
      select_resumable, insert_source, select_source, set_source_erp, list_orders_since,
      list_waiting, abandon_source, event_exists, select_session_state, insert_event,
      update_photo_state, update_photo_note, update_session_status, advance_session, queue_event,
      list_pending, mark_synced, select_admin, update_admin_password, update_admin_attempts;
};

namespace {

// Brings a store made by an earlier version up to the current columns. One transaction, so that
// two processes opening the same old store never both add a column.
void add_missing_columns(sqlite::Connection& connection) {
  sqlite::Statement has_column(connection, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  // BEGIN IMMEDIATE takes the write lock before the first lookup, so the checks and the ALTERs all
  // happen under one lock.
  sqlite::WriteTransaction transaction(connection);
  for (const AddedColumn& added : kAddedColumns) {
    // For example, a store that has lockouts but lacks both session_sources columns skips the
    // first entry and then runs two ALTER TABLE statements.
    if (has_column.reset().bind(1, added.table).bind(2, added.column).step()) continue;
    has_column.reset();
    std::string sql = std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                      " " + added.definition;
    connection.execute(sql.c_str());
  }
  // The continue path leaves the last lookup active, so it is ended here before the commit, just
  // as the reset above ends it before each ALTER.
  has_column.reset();
  transaction.commit();
}

sqlite::Connection open_connection(const std::filesystem::path& path) {
  sqlite3* handle = nullptr;
  // NOMUTEX leaves the connection unserialized by the engine, so Store serializes its own use of
  // it with mutex_.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  sqlite::Connection connection(handle);  // closes the handle on every failure below
  // sqlite3_open_v2 can hand back a handle even when it fails. Its message is read here, before
  // the Connection closes it.
  if (rc != SQLITE_OK) sqlite::throw_database_error(handle);
  // The busy timeout makes a statement wait up to 5000 ms for another connection's lock before it
  // fails.
  if (sqlite3_extended_result_codes(handle, 1) != SQLITE_OK ||
      sqlite3_busy_timeout(handle, 5000) != SQLITE_OK) {
    sqlite::throw_database_error(handle);
  }
  connection.execute("PRAGMA foreign_keys = ON");
  connection.execute("PRAGMA journal_mode = WAL");
  connection.execute("PRAGMA synchronous = FULL");
  // The tables must exist before add_missing_columns reads their column lists.
  connection.execute(kStoreSchema);
  add_missing_columns(connection);
  return connection;
}

// A counter of the admin_security row, which must fit an unsigned 32-bit integer.
std::uint32_t counter_column(const char* name, std::int64_t value) {
  // For example, 4294967296 or -1 throws here instead of wrapping when it is narrowed.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    throw AppError::database(std::string(name) + " is out of range: " + std::to_string(value));
  }
  return static_cast<std::uint32_t>(value);
}

// The "note" member of a note_changed payload, or nothing when the payload is not JSON, not an
// object, or its note is not a string.
std::optional<std::string> payload_note(const std::string& payload_json) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object. For example,
  // {"note": ""} gives an empty note that clears the photo's note, while {"note": null} gives
  // nothing.
  Json payload = Json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_object()) return std::nullopt;
  auto note = payload.find("note");
  if (note == payload.end() || !note->is_string()) return std::nullopt;
  return note->get<std::string>();
}

}  // namespace

std::unique_ptr<Store> Store::open(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);  // mode 0777, reduced by the umask
  // An existing directory is not an error; only a failure to create the directory is reported, as
  // an I/O error.
  if (error) throw AppError::io(error.message());
  std::filesystem::path path = data_dir / kStoreFileName;
  return std::unique_ptr<Store>(new Store(path, open_connection(path)));
}

// statements_ prepares its queries against connection_, so it is built only after connection_ has
// taken the handle.
Store::Store(std::filesystem::path path, sqlite::Connection connection)
    : path_(std::move(path)),
      connection_(std::move(connection)),
      statements_(std::make_unique<Statements>(connection_)) {}

Store::~Store() = default;

void Store::create_session(const NewLocalSession& session) {
  std::lock_guard lock(mutex_);
  // The session, its photos and its source row are written together or not at all.
  sqlite::WriteTransaction transaction(connection_);
  // Because of OR IGNORE, calling this again with an existing id keeps the stored rows. Only
  // photos with a new key and a free sequence number are added.
  statements_->insert_session.reset()
      .bind(1, session.id)
      .bind(2, session.order_id)
      .bind(3, session.created_at)
      .run();
  for (const NewLocalPhoto& photo : session.photos) {
    statements_->insert_photo.reset()
        .bind(1, session.id)
        .bind(2, photo.photo_key)
        .bind(3, photo.sequence_number)
        .bind(4, photo.display_name)
        .bind(5, session.created_at)
        .run();
  }
  // The excluded paths are stored as JSON array text, which is [] when the list is empty.
  auto& source = statements_->insert_source.reset()
                     .bind(1, session.id)
                     .bind_optional(2, session.folder_path)
                     .bind(3, Json(session.excluded_paths).dump())
                     .bind_optional(5, session.erp_base_url);
  // Parameter 4 is bound only when a target is present. reset cleared the previous binding, so an
  // absent target stores NULL.
  if (session.target_count) source.bind(4, *session.target_count);
  source.run();
  transaction.commit();
}

LocalSessionSnapshot Store::read_snapshot(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  LocalSessionSnapshot snapshot;
  snapshot.session_id = session_id;

  auto& session = statements_->select_session.reset().bind(1, session_id);
  if (!session.step()) throw AppError(AppError::Kind::SessionNotFound);
  snapshot.order_id = session.column_text(0);
  snapshot.status = session.column_text(1);
  snapshot.last_sequence = session.column_int64(2);
  // Each statement is reset once its rows are read, so it does not stay active between calls.
  session.reset();

  auto& photos = statements_->select_photos.reset().bind(1, session_id);
  while (photos.step()) {
    SnapshotPhoto& photo = snapshot.photos.emplace_back();
    photo.photo_key = photos.column_text(0);
    photo.sequence_number = photos.column_int64(1);
    photo.display_name = photos.column_text(2);
    photo.state = photos.column_text(3);
    photo.note = photos.column_text(4);
    // Hidden photos are counted while the rows are read, with no second query. For example, 10
    // photos with 3 hidden give a total of 10, hidden 3 and kept 7.
    if (photo.state == "hidden") ++snapshot.hidden_count;
  }
  snapshot.total_count = static_cast<std::int64_t>(snapshot.photos.size());
  snapshot.kept_count = snapshot.total_count - snapshot.hidden_count;

  auto& pending = statements_->count_pending.reset().bind(1, session_id);
  // COUNT(*) always yields one row, so no row here means the engine failed.
  if (!pending.step()) sqlite::throw_database_error(connection_.get());
  snapshot.pending_sync_count = pending.column_int64(0);
  pending.reset();
  return snapshot;
}

std::optional<std::string> Store::latest_resumable_session_id() {
  std::lock_guard lock(mutex_);
  // Picks the newest activity first among in_progress and reopened sessions that are not
  // abandoned. Ties go to the later created_at, then to the larger id.
  auto& query = statements_->select_resumable.reset();
  if (!query.step()) return std::nullopt;
  std::string id = query.column_text(0);
  query.reset();
  return id;
}

SessionSource Store::read_session_source(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  // The LEFT JOIN still returns the session when it has no source row. Its source columns then
  // read as NULL, and abandoned_at IS NOT NULL reads as 0.
  auto& query = statements_->select_source.reset().bind(1, session_id);
  if (!query.step()) throw AppError(AppError::Kind::SessionNotFound);
  SessionSource source;
  source.last_activity_at = query.column_text(0);
  if (!query.column_is_null(1)) source.folder_path = query.column_text(1);
  if (!query.column_is_null(2)) {
    // Written only by this store; anything else in the column reads as nothing left out.
    Json excluded = Json::parse(query.column_text(2), nullptr, /*allow_exceptions=*/false);
    if (excluded.is_array()) {
      for (const Json& path : excluded) {
        if (path.is_string()) source.excluded_paths.push_back(path.get<std::string>());
      }
    }
  }
  source.abandoned = query.column_int64(3) != 0;
  if (!query.column_is_null(4)) source.target_count = query.column_int64(4);
  if (!query.column_is_null(5)) source.erp_base_url = query.column_text(5);
  query.reset();
  return source;
}

void Store::set_session_erp_base_url(const std::string& session_id,
                                     const std::optional<std::string>& erp_base_url) {
  std::lock_guard lock(mutex_);
  sqlite::WriteTransaction transaction(connection_);
  // This check gives SessionNotFound for an unknown id, instead of the foreign-key failure the
  // upsert would raise.
  auto& session = statements_->select_session_state.reset().bind(1, session_id);
  if (!session.step()) throw AppError(AppError::Kind::SessionNotFound);
  session.reset();
  // An empty optional stores NULL and clears the ERP. The other columns of the source row are left
  // untouched.
  statements_->set_source_erp.reset().bind(1, session_id).bind_optional(2, erp_base_url).run();
  transaction.commit();
}

// The caller must hold mutex_ and pass a statement that is already reset and bound. Stepping it to
// the end finishes it, so it needs no reset here. Column positions follow kOrderColumns: 5 is the
// abandoned flag, and 8 to 10 are the three counts.
std::vector<OrderSummary> Store::read_orders(sqlite::Statement& query) {
  std::vector<OrderSummary> orders;
  while (query.step()) {
    OrderSummary& order = orders.emplace_back();
    order.session_id = query.column_text(0);
    order.order_id = query.column_text(1);
    order.status = query.column_text(2);
    order.created_at = query.column_text(3);
    order.updated_at = query.column_text(4);
    order.abandoned = query.column_int64(5) != 0;
    if (!query.column_is_null(6)) order.target_count = query.column_int64(6);
    if (!query.column_is_null(7)) order.erp_base_url = query.column_text(7);
    order.total_count = query.column_int64(8);
    order.hidden_count = query.column_int64(9);
    order.pending_sync_count = query.column_int64(10);
  }
  return orders;
}

std::vector<OrderSummary> Store::list_orders_since(const std::string& since) {
  std::lock_guard lock(mutex_);
  // since is compared as text with updated_at, so it must be written in the same timestamp format
  // for the comparison to order correctly.
  return read_orders(statements_->list_orders_since.reset().bind(1, since));
}

std::vector<OrderSummary> Store::list_waiting_sessions() {
  std::lock_guard lock(mutex_);
  // Returns the sessions that have any undelivered event, oldest created first.
  return read_orders(statements_->list_waiting.reset());
}

void Store::abandon_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  sqlite::WriteTransaction transaction(connection_);
  auto& session = statements_->select_session_state.reset().bind(1, session_id);
  if (!session.step()) throw AppError(AppError::Kind::SessionNotFound);
  session.reset();
  // COALESCE keeps the first abandonment time, so abandoning a session twice changes nothing. A
  // session with no source row gets one that holds only abandoned_at.
  statements_->abandon_source.reset().bind(1, session_id).run();
  transaction.commit();
}

void Store::append_event(const SelectionEventRecord& event) {
  std::lock_guard lock(mutex_);
  // Everything below, from the duplicate check to the queue entry, runs in this one write
  // transaction. Any throw after insert_event also rolls back the logged event.
  sqlite::WriteTransaction transaction(connection_);
  Statements& s = *statements_;

  // An id already in the log is the same event sent again: answer without change.
  bool duplicate = s.event_exists.reset().bind(1, event.id).step();
  s.event_exists.reset();
  if (duplicate) {
    // Commits the transaction, which has changed nothing. Only the id is compared, not the rest of
    // the event.
    transaction.commit();
    return;
  }

  auto& session = s.select_session_state.reset().bind(1, event.session_id);
  if (!session.step()) throw AppError(AppError::Kind::SessionNotFound);
  std::int64_t last_sequence = session.column_int64(0);
  std::string status = session.column_text(1);
  session.reset();

  // The number must be exactly one past the session's counter. With last_sequence 4, only 5 is
  // accepted, and 4 or 6 throws EventSequenceGap. The max check keeps last_sequence + 1 from
  // overflowing.
  if (last_sequence == std::numeric_limits<std::int64_t>::max() ||
      event.sequence_number != last_sequence + 1) {
    throw AppError(AppError::Kind::EventSequenceGap);
  }
  // A completed session accepts only session_reopened, so a second session_completed throws
  // SessionLocked.
  if (status == "completed" && event.event_type != "session_reopened") {
    throw AppError(AppError::Kind::SessionLocked);
  }

  // The event is logged before it is applied. An unknown type or a missing photo thrown below
  // rolls the log entry back.
  s.insert_event.reset()
      .bind(1, event.id)
      .bind(2, event.session_id)
      .bind(3, event.sequence_number)
      .bind(4, event.event_type)
      .bind_optional(5, event.photo_key)
      .bind(6, event.payload_json)
      .bind(7, event.created_at)
      .run();

  const std::string& type = event.event_type;
  if (type == "photo_hidden" || type == "photo_restored") {
    if (!event.photo_key) throw AppError(AppError::Kind::PhotoNotFound);
    s.update_photo_state.reset()
        .bind(1, std::string_view(type == "photo_hidden" ? "hidden" : "kept"))
        .bind(2, event.created_at)
        .bind(3, event.session_id)
        .bind(4, *event.photo_key)
        .run();
    // No changed row means the key names no photo in this session.
    if (connection_.changes() == 0) throw AppError(AppError::Kind::PhotoNotFound);
  } else if (type == "note_changed") {
    if (!event.photo_key) throw AppError(AppError::Kind::PhotoNotFound);
    std::optional<std::string> note = payload_note(event.payload_json);
    // A note_changed event whose payload has no string note is refused rather than applied.
    if (!note) throw AppError(AppError::Kind::EventPayloadInvalid);
    s.update_photo_note.reset()
        .bind(1, *note)
        .bind(2, event.created_at)
        .bind(3, event.session_id)
        .bind(4, *event.photo_key)
        .run();
    if (connection_.changes() == 0) throw AppError(AppError::Kind::PhotoNotFound);
  } else if (type == "session_completed" || type == "session_reopened") {
    // Only the status changes here; updated_at moves in advance_session below, as it does for
    // every event type. A session_reopened on an in_progress session still sets the status to
    // reopened.
    s.update_session_status.reset()
        .bind(1, event.session_id)
        .bind(2, std::string_view(type == "session_completed" ? "completed" : "reopened"))
        .run();
  } else {
    throw AppError(AppError::Kind::EventTypeInvalid);
  }

  // The counter takes the event's number, so the next event must carry sequence_number + 1.
  s.advance_session.reset()
      .bind(1, event.sequence_number)
      .bind(2, event.created_at)
      .bind(3, event.session_id)
      .run();
  // The row was read in this transaction: the counter follows every logged event, which keeps
  // the log gap-free.
  KAVRI_DEBUG_ASSERT(connection_.changes() == 1);
  // The event is queued unsynced, with no attempts and next_attempt_at equal to its own time.
  s.queue_event.reset().bind(1, event.id).bind(2, event.session_id).bind(3, event.created_at).run();
  transaction.commit();
}

std::vector<SelectionEventRecord> Store::list_pending_events(const std::string& session_id,
                                                             std::int64_t limit) {
  std::lock_guard lock(mutex_);
  // A negative limit would mean "no limit" to the engine.
  std::int64_t effective_limit = limit > 0 ? limit : 0;
  // A limit of 0 or less returns no events.
  auto& query = statements_->list_pending.reset().bind(1, session_id).bind(2, effective_limit);
  std::vector<SelectionEventRecord> events;
  while (query.step()) {
    SelectionEventRecord& event = events.emplace_back();
    event.id = query.column_text(0);
    event.session_id = query.column_text(1);
    event.sequence_number = query.column_int64(2);
    event.event_type = query.column_text(3);
    if (!query.column_is_null(4)) event.photo_key = query.column_text(4);
    event.payload_json = query.column_text(5);
    event.created_at = query.column_text(6);
    // One number per event of a session, in order: the queue hands them out as they were logged.
    KAVRI_DEBUG_ASSERT(events.size() == 1 ||
                       events[events.size() - 2].sequence_number < event.sequence_number);
  }
  return events;
}

void Store::mark_events_synced(const std::vector<std::string>& event_ids) {
  std::lock_guard lock(mutex_);
  sqlite::WriteTransaction transaction(connection_);
  // Each id's queue row gets the current time as synced_at, even when it already had one. An id
  // without a queue row changes nothing, and one failure marks none of the ids.
  for (const std::string& id : event_ids) statements_->mark_synced.reset().bind(1, id).run();
  transaction.commit();
}

Store::AdminSecurity Store::read_admin_security() {
  std::lock_guard lock(mutex_);
  auto& query = statements_->select_admin.reset();
  // The schema seeds this row with INSERT OR IGNORE, so a missing row is reported as a database
  // error.
  if (!query.step()) throw AppError::database("the admin_security row is missing");
  AdminSecurity row;
  if (!query.column_is_null(0)) row.password_hash = query.column_text(0);
  std::int64_t attempts = query.column_int64(1);
  std::int64_t locked_until = query.column_int64(2);
  std::int64_t lockouts = query.column_int64(3);
  // The statement is reset before the range checks, which can throw, so it is not left active.
  query.reset();
  row.failed_attempts = counter_column("failed_attempts", attempts);
  row.locked_until_epoch = locked_until < 0 ? 0 : locked_until;
  row.lockouts = counter_column("lockouts", lockouts);
  return row;
}

void Store::write_admin_password(const std::string& password_hash) {
  std::lock_guard lock(mutex_);
  // Setting a password also clears the failed attempts, the lock time and the lockout count.
  statements_->update_admin_password.reset().bind(1, password_hash).run();
}

void Store::write_admin_attempts(std::uint32_t failed_attempts, std::int64_t locked_until_epoch,
                                 std::uint32_t lockouts) {
  std::lock_guard lock(mutex_);
  // The unsigned counters are widened to 64 bits for binding, so every value fits.
  statements_->update_admin_attempts.reset()
      .bind(1, static_cast<std::int64_t>(failed_attempts))
      .bind(2, locked_until_epoch)
      .bind(3, static_cast<std::int64_t>(lockouts))
      .run();
}

}  // namespace kavri
