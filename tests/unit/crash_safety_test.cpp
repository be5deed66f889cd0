// The event log must survive a process killed at any moment: after SIGKILL the store reopens with
// every session's events numbered 1..last_sequence, one queue row per event, and snapshot counts
// that agree with the rows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "database/store.h"
#include "test_support.h"

namespace kavri {
namespace {

// Runs in the forked child: it opens its own Store and appends events to "s1" without end, until
// the parent kills it with SIGKILL.
[[noreturn]] void append_forever(const std::filesystem::path& data_dir) {
  auto store = Store::open(data_dir);
  // Continuing from the stored last_sequence lets each round extend the numbering 1..N; starting
  // again at 1 would reuse numbers written in earlier rounds.
  std::int64_t next = store->read_snapshot("s1").last_sequence + 1;
  for (;; ++next) {
    // The event type cycles with next: multiples of 3 are note_changed with a note payload, other
    // odd numbers photo_hidden, other even numbers photo_restored (6, 7 and 8 give these three in
    // turn). next % 50 + 1 cycles through k1..k50, e.g. 49 gives k50 and 50 gives k1.
    SelectionEventRecord event{
        "e" + std::to_string(next),
        "s1",
        next,
        next % 3 == 0 ? "note_changed" : (next % 2 ? "photo_hidden" : "photo_restored"),
        "k" + std::to_string(next % 50 + 1),
        next % 3 == 0 ? R"({"note":"n)" + std::to_string(next) + R"("})" : "{}",
        "2026-01-01T00:00:01.000Z"};
    store->append_event(event);
    // Every seventh event also marks the event three back as synced (14 marks e11), so the queue
    // holds both synced and pending rows for the pending-count check.
    if (next % 7 == 0) store->mark_events_synced({"e" + std::to_string(next - 3)});
  }
}

// Runs a query that must yield one row and returns its first column. Failures are recorded with
// EXPECT, so the test goes on.
std::int64_t query_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
  std::int64_t value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

TEST(CrashSafetyTest, KilledAppenderLeavesAConsistentLog) {
  testing::TempDir dir;
  auto data_dir = dir.path() / "data";
  {
    auto store = Store::open(data_dir);
    NewLocalSession session{"s1", "KV-1", "2026-01-01T00:00:00.000Z", {}, std::nullopt, {}};
    // These are the fifty keys the appender cycles through, so every appended event names an
    // existing photo.
    for (int i = 1; i <= 50; ++i) {
      session.photos.push_back({"k" + std::to_string(i), i, "IMG_" + std::to_string(i) + ".jpg"});
    }
    store->create_session(session);
  }
  std::int64_t last_seen = 0;
  // Each round kills the child at a different moment: after 60, 97, 134, 171, 208 and 245 ms.
  for (int round = 0; round < 6; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // append_forever never returns, so the child never reaches the parent's checks below.
    if (child == 0) append_forever(data_dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + round * 37));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have died from a signal, not by returning an exit status.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto store = Store::open(data_dir);  // recovers the WAL
    LocalSessionSnapshot snapshot = store->read_snapshot("s1");
    // Whatever the previous reopen saw as committed must still be there; sequences may only grow
    // between rounds.
    EXPECT_GE(snapshot.last_sequence, last_seen) << "a committed event was lost";
    last_seen = snapshot.last_sequence;

    sqlite3* db = nullptr;
    // A separate raw SQLite connection reads the tables directly, so the checks do not rely on
    // Store's own queries.
    ASSERT_EQ(sqlite3_open(store->path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    std::int64_t count = query_int(db, "SELECT COUNT(*) FROM selection_events");
    EXPECT_EQ(count, snapshot.last_sequence);
    // COALESCE turns the NULL of an empty table into 0, so a round in which nothing was ever
    // committed still compares equal.
    EXPECT_EQ(query_int(db, "SELECT COALESCE(MIN(sequence_number), 0) FROM selection_events"),
              snapshot.last_sequence > 0 ? 1 : 0);
    EXPECT_EQ(query_int(db, "SELECT COALESCE(MAX(sequence_number), 0) FROM selection_events"),
              snapshot.last_sequence);
    // One queue row per event: the counts match, and the left join finds no event without a queue
    // row.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sync_queue"), count);
    EXPECT_EQ(query_int(db,
                        "SELECT COUNT(*) FROM selection_events e LEFT JOIN sync_queue q "
                        "ON q.event_id = e.id WHERE q.event_id IS NULL"),
              0);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"),
              snapshot.pending_sync_count);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM local_photos WHERE state = 'hidden'"),
              snapshot.hidden_count);
    EXPECT_EQ(snapshot.kept_count + snapshot.hidden_count, snapshot.total_count);
    sqlite3_close(db);
  }
  // Fails only if no round committed a single event.
  EXPECT_GT(last_seen, 0) << "the appender never got going";
}

// A second process holding the write lock makes our BEGIN IMMEDIATE wait for the busy time-out and
// then fail as a database error; nothing is written and nothing is corrupted.
TEST(CrashSafetyTest, SecondWriterWaitsThenFailsWithoutCorruption) {
  testing::TempDir dir;
  auto store = Store::open(dir.path());
  store->create_session({"s1", "KV-1", "t", {{"k1", 1, "a.jpg"}}});

  // The pipe lets the child report that it holds the write lock before the parent starts timing;
  // without it the append could run before BEGIN IMMEDIATE.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(store->path().c_str(), &db);
    // BEGIN IMMEDIATE takes the write lock at once, and the child keeps it while it sleeps.
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    char byte = rc == SQLITE_OK ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    sleep(30);  // NOLINT(concurrency-mt-unsafe): a forked child with one thread
    _exit(0);
  }
  char byte = 0;
  // Blocks until the child writes its byte; 'n' means the child never got the lock, and the test
  // stops.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  auto started = std::chrono::steady_clock::now();
  try {
    store->append_event({"e1", "s1", 1, "photo_hidden", "k1", "{}", "t1"});
    ADD_FAILURE() << "the append went through a held write lock";
  } catch (const AppError& error) {
    EXPECT_EQ(error.code(), "DATABASE_ERROR");
    EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
  }
  // At least 4.5 s must pass, showing that the append waited out the busy time-out before failing.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
  // Killing the holder releases its lock, so the retry below can commit.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  LocalSessionSnapshot after = store->read_snapshot("s1");
  EXPECT_EQ(after.last_sequence, 0);
  EXPECT_EQ(after.hidden_count, 0);
  // The same event with sequence 1 now succeeds, which shows the failed attempt left no row
  // behind.
  store->append_event({"e1", "s1", 1, "photo_hidden", "k1", "{}", "t1"});
  EXPECT_EQ(store->read_snapshot("s1").hidden_count, 1);
}

}  // namespace
}  // namespace kavri
