/*
 * Tests the session store through named commands sent by CommandHarness. Each StoreTest gets a
 * fresh temporary directory and a session s1 whose three photos are given out of order. The tests
 * then append selection events, read snapshots, list and mark the sync queue, and load or abandon
 * session sources. Each command returns JSON or an error code. Appended events must carry the
 * session's next sequence number. The StoreOpenTest cases call Store::open directly and inspect
 * the SQLite file with a second connection.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;

// Builds the create_local_session arguments by joining strings. The id and created_at are inserted
// without escaping, so they must hold no quotes. orderId is always KV-1. For example,
// session_input("s2", "[]") gives {"input":{"id":"s2","orderId":"KV-1",...,"photos":[]}}.
std::string session_input(const std::string& id, const std::string& photos_json,
                          const std::string& created_at = "2026-04-18T10:00:00.000Z") {
  return R"({"input":{"id":")" + id + R"(","orderId":"KV-1","createdAt":")" + created_at +
         R"(","photos":)" + photos_json + "}}";
}

// The photos are listed with sequence numbers 3, 1, 2, so the snapshot tests can show that photos
// come back sorted by sequenceNumber and not in input order.
const char* kThreePhotos =
    R"([{"photoKey":"k3","sequenceNumber":3,"displayName":"c.jpg"},
        {"photoKey":"k1","sequenceNumber":1,"displayName":"a.jpg"},
        {"photoKey":"k2","sequenceNumber":2,"displayName":"b.jpg"}])";

// One selection event. By default it belongs to session s1 and is stamped one minute after the
// default creation time. args() wraps it as {"event":{...}}, the argument shape of
// append_selection_event.
struct Event {
  std::string id;
  std::int64_t sequence;
  std::string type;
  std::string photo_key;  // empty: null
  std::string payload = "{}";
  std::string session = "s1";
  std::string at = "2026-04-18T10:01:00.000Z";

  std::string args() const {
    Json event = Json::object();
    event["id"] = id;
    event["sessionId"] = session;
    event["sequenceNumber"] = sequence;
    event["eventType"] = type;
    // An empty photo_key is sent as JSON null, which is how events without a photo are sent.
    event["photoKey"] = photo_key.empty() ? Json(nullptr) : Json(photo_key);
    // payloadJson is sent as a string holding JSON text, not as an object, so text that is not
    // JSON can be sent.
    event["payloadJson"] = payload;
    event["createdAt"] = at;
    return Json({{"event", event}}).dump();
  }
};

// A fresh harness, and so a fresh temporary directory and store, is built for every test. SetUp
// then creates s1 through the command path.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.ok("create_local_session", session_input("s1", kThreePhotos)); }
  Json snapshot(const std::string& id = "s1") {
    return harness.ok("load_session_snapshot", R"({"sessionId":")" + id + R"("})");
  }
  CommandHarness harness;
};

// The comparison is on the dumped text, so key order counts as well as values. A new session has
// every photo kept, empty notes, lastSequence 0 and nothing pending. The photos come back as k1,
// k2, k3 although the input order was k3, k1, k2.
TEST_F(StoreTest, NewSessionSnapshotHasItsMembersInOrder) {
  Json s = snapshot();
  EXPECT_EQ(
      s.dump(),
      R"({"sessionId":"s1","orderId":"KV-1","status":"in_progress","totalCount":3,)"
      R"("keptCount":3,"hiddenCount":0,"lastSequence":0,"pendingSyncCount":0,"photos":[)"
      R"({"photoKey":"k1","sequenceNumber":1,"displayName":"a.jpg","state":"kept","note":""},)"
      R"({"photoKey":"k2","sequenceNumber":2,"displayName":"b.jpg","state":"kept","note":""},)"
      R"({"photoKey":"k3","sequenceNumber":3,"displayName":"c.jpg","state":"kept","note":""}]})");
}

// In this batch, k1 repeats a stored key, k9 repeats stored sequence 1, and k5 repeats sequence 4,
// which k4 takes earlier in the same batch. Only k4 is added, so totalCount goes from 3 to 4 and
// d.jpg sorts fourth.
TEST_F(StoreTest, CreatingAgainKeepsTheRowAndAddsOnlyNewPhotos) {
  Json s =
      harness.ok("create_local_session",
                 session_input("s1",
                               R"([{"photoKey":"k1","sequenceNumber":9,"displayName":"dup-key.jpg"},
                        {"photoKey":"k9","sequenceNumber":1,"displayName":"dup-seq.jpg"},
                        {"photoKey":"k4","sequenceNumber":4,"displayName":"d.jpg"},
                        {"photoKey":"k5","sequenceNumber":4,"displayName":"same-seq.jpg"}])",
                               "2030-01-01T00:00:00.000Z"));
  EXPECT_EQ(s["orderId"], "KV-1");
  EXPECT_EQ(s["totalCount"], 4);
  EXPECT_EQ(s["photos"][3]["displayName"], "d.jpg");
}

// An empty photos array is accepted. An unknown session is reported as SESSION_NOT_FOUND, not as
// null.
TEST_F(StoreTest, EmptySessionAndUnknownSession) {
  Json empty = harness.ok("create_local_session", session_input("s2", "[]"));
  EXPECT_EQ(empty["totalCount"], 0);
  EXPECT_TRUE(empty["photos"].empty());
  EXPECT_EQ(harness.error_code("load_session_snapshot", R"({"sessionId":"never"})"),
            "SESSION_NOT_FOUND");
}

// The cases are paired so one check fires before another could. Sequences 0 and 2 are both gaps
// because the next expected number is lastSequence + 1 = 1. Type names are case-sensitive. The
// bogus type with sequence 2 still reports the gap. An empty photo with an empty payload reports
// PHOTO_NOT_FOUND, not a payload error. A payload is invalid when the note is missing or a number,
// when the text is not JSON, or when it is an array.
TEST_F(StoreTest, AppendValidatesInOrderAndFailuresChangeNothing) {
  Json before = snapshot();
  struct Case {
    Event event;
    const char* code;
  };
  const Case cases[] = {
      {{"e1", 2, "photo_hidden", "k1"}, "EVENT_SEQUENCE_GAP"},
      {{"e1", 0, "photo_hidden", "k1"}, "EVENT_SEQUENCE_GAP"},
      {{"e1", 1, "photo_hidden", "k1", "{}", "nope"}, "SESSION_NOT_FOUND"},
      {{"e1", 1, "Photo_Hidden", "k1"}, "EVENT_TYPE_INVALID"},
      {{"e1", 2, "bogus", "k1"}, "EVENT_SEQUENCE_GAP"},
      {{"e1", 1, "photo_hidden", ""}, "PHOTO_NOT_FOUND"},
      {{"e1", 1, "photo_restored", "other-session-key"}, "PHOTO_NOT_FOUND"},
      {{"e1", 1, "note_changed", ""}, "PHOTO_NOT_FOUND"},
      {{"e1", 1, "note_changed", "k1", "{}"}, "EVENT_PAYLOAD_INVALID"},
      {{"e1", 1, "note_changed", "k1", R"({"note":5})"}, "EVENT_PAYLOAD_INVALID"},
      {{"e1", 1, "note_changed", "k1", "not json"}, "EVENT_PAYLOAD_INVALID"},
      {{"e1", 1, "note_changed", "k1", R"(["note"])"}, "EVENT_PAYLOAD_INVALID"},
      {{"e1", 1, "note_changed", "k404", R"({"note":"x"})"}, "PHOTO_NOT_FOUND"},
  };
  // After each rejection the snapshot must equal the original. The empty sync queue at the end
  // shows that no rejected event left a row.
  for (const Case& c : cases) {
    EXPECT_EQ(harness.error_code("append_selection_event", c.event.args()), c.code)
        << c.event.args();
    EXPECT_EQ(snapshot(), before) << c.event.args();
  }
  EXPECT_TRUE(harness.ok("list_pending_sync_events", R"({"sessionId":"s1","limit":10})").empty());
}

TEST_F(StoreTest, HideRestoreNoteAndDuplicates) {
  // Hiding k2 moves kept from 3 to 2 and hidden from 0 to 1, sets lastSequence to 1 and queues one
  // event. photos[1] is k2 because the list is sorted by sequence.
  Json s = harness.ok("append_selection_event", Event{"e1", 1, "photo_hidden", "k2"}.args());
  EXPECT_EQ(s["lastSequence"], 1);
  EXPECT_EQ(s["pendingSyncCount"], 1);
  EXPECT_EQ(s["hiddenCount"], 1);
  EXPECT_EQ(s["keptCount"], 2);
  EXPECT_EQ(s["photos"][1]["state"], "hidden");

  // The same record again, and another record under the same id: answered, not applied.
  EXPECT_EQ(harness.ok("append_selection_event", Event{"e1", 1, "photo_hidden", "k2"}.args()), s);
  EXPECT_EQ(harness.ok("append_selection_event", Event{"e1", 2, "photo_restored", "k2"}.args()), s);
  // An old event under a new id is a gap.
  EXPECT_EQ(harness.error_code("append_selection_event",
                               Event{"e1-again", 1, "photo_hidden", "k2"}.args()),
            "EVENT_SEQUENCE_GAP");

  // Hiding a hidden photo is recorded and changes no count.
  s = harness.ok("append_selection_event", Event{"e2", 2, "photo_hidden", "k2"}.args());
  // The repeated hide still advances lastSequence to 2 and is queued.
  EXPECT_EQ(s["hiddenCount"], 1);
  EXPECT_EQ(s["lastSequence"], 2);

  // The extra key x in the payload is accepted. The non-ASCII note is stored and returned byte for
  // byte. photos[0] is k1.
  s = harness.ok("append_selection_event",
                 Event{"e3", 3, "note_changed", "k1", R"({"note":"加修眼镜反光","x":1})"}.args());
  EXPECT_EQ(s["photos"][0]["note"], "加修眼镜反光");
  // An empty string is a valid note, unlike a missing or numeric note, and it clears the earlier
  // text.
  s = harness.ok("append_selection_event",
                 Event{"e4", 4, "note_changed", "k1", R"({"note":""})"}.args());
  EXPECT_EQ(s["photos"][0]["note"], "");

  // The five pending events are e1 to e5. This count includes the redundant hide e2 and both note
  // changes, while the repeated e1 calls added nothing.
  s = harness.ok("append_selection_event", Event{"e5", 5, "photo_restored", "k2"}.args());
  EXPECT_EQ(s["hiddenCount"], 0);
  EXPECT_EQ(s["pendingSyncCount"], 5);
}

// Here session_completed carries photo key k1 and is accepted. With s1 completed, no session is
// resumable. A photo event and a second completion at sequence 2 are both refused with
// SESSION_LOCKED. Reopening at that same sequence succeeds and sets status to "reopened".
TEST_F(StoreTest, CompletedSessionRefusesEverythingButReopen) {
  harness.ok("append_selection_event", Event{"e1", 1, "session_completed", "k1"}.args());
  EXPECT_TRUE(harness.ok("load_latest_resumable_session").is_null());
  EXPECT_EQ(
      harness.error_code("append_selection_event", Event{"e2", 2, "photo_restored", "k1"}.args()),
      "SESSION_LOCKED");
  EXPECT_EQ(
      harness.error_code("append_selection_event", Event{"e2", 2, "session_completed", ""}.args()),
      "SESSION_LOCKED");
  Json s = harness.ok("append_selection_event", Event{"e2", 2, "session_reopened", ""}.args());
  EXPECT_EQ(s["status"], "reopened");
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s1");
}

// s2, created at 11:00, outranks s1, created at 10:00. An event on s1 stamped 12:00 then makes s1
// the latest, so activity is taken from the event's createdAt. s3, created at 12:00, ties with s1
// and wins by id.
TEST_F(StoreTest, LatestResumableSessionIsTheMostRecentlyChanged) {
  harness.ok("create_local_session", session_input("s2", "[]", "2026-04-18T11:00:00.000Z"));
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s2");
  Event later{"e1", 1, "photo_hidden", "k1"};
  later.at = "2026-04-18T12:00:00.000Z";
  harness.ok("append_selection_event", later.args());
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s1");
  // Equal instants: the greater id wins.
  harness.ok("create_local_session", session_input("s3", "[]", "2026-04-18T12:00:00.000Z"));
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s3");
}

TEST_F(StoreTest, SyncQueueListsInOrderAndMarks) {
  // A second session with its own event shows that listing and pending counts are per session.
  harness.ok("create_local_session", session_input("s2", kThreePhotos));
  for (int i = 1; i <= 3; ++i) {
    harness.ok("append_selection_event",
               Event{"e" + std::to_string(i), i, "photo_hidden", "k" + std::to_string(i)}.args());
  }
  Event other{"other", 1, "photo_hidden", "k1"};
  other.session = "s2";
  harness.ok("append_selection_event", other.args());

  // Collects event ids in the order the command returns them.
  auto ids = [&](const std::string& args) {
    std::vector<std::string> result;
    for (const Json& e : harness.ok("list_pending_sync_events", args)) result.push_back(e["id"]);
    return result;
  };
  // A limit of 2 returns the two lowest sequences. A limit above the count returns all three.
  EXPECT_EQ(ids(R"({"sessionId":"s1","limit":2})"), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(ids(R"({"sessionId":"s1","limit":100})"), (std::vector<std::string>{"e1", "e2", "e3"}));
  // Zero or negative limits, and unknown sessions, give an empty list rather than an error.
  EXPECT_TRUE(ids(R"({"sessionId":"s1","limit":0})").empty());
  EXPECT_TRUE(ids(R"({"sessionId":"s1","limit":-5})").empty());
  EXPECT_TRUE(ids(R"({"sessionId":"unknown","limit":5})").empty());

  // Each queued item repeats the event's fields in this key order, with payloadJson still a
  // string.
  Json first = harness.ok("list_pending_sync_events", R"({"sessionId":"s1","limit":1})")[0];
  EXPECT_EQ(first.dump(),
            R"({"id":"e1","sessionId":"s1","sequenceNumber":1,"eventType":"photo_hidden",)"
            R"("photoKey":"k1","payloadJson":"{}","createdAt":"2026-04-18T10:01:00.000Z"})");

  // Duplicate and unknown ids are ignored, and an empty list is accepted. Both calls return null.
  // Afterwards s1 has e2 and e3 pending (3 became 2), while s2 keeps 1.
  EXPECT_TRUE(harness.ok("mark_events_synced", R"({"eventIds":["e1","e1","nope"]})").is_null());
  EXPECT_TRUE(harness.ok("mark_events_synced", R"({"eventIds":[]})").is_null());
  EXPECT_EQ(ids(R"({"sessionId":"s1","limit":100})"), (std::vector<std::string>{"e2", "e3"}));
  EXPECT_EQ(snapshot()["pendingSyncCount"], 2);
  EXPECT_EQ(snapshot("s2")["pendingSyncCount"], 1);

  // Delivery instants are the engine's own, in the form YYYY-MM-DD HH:MM:SS.
  sqlite3* db = nullptr;
  // Opens the store file with a second SQLite connection to read sync_queue columns that no
  // command returns.
  ASSERT_EQ(sqlite3_open(harness.state().store->path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT synced_at, next_attempt_at FROM sync_queue WHERE event_id='e1'",
                     -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  std::string synced_at = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  EXPECT_EQ(synced_at.size(), 19u);
  EXPECT_EQ(synced_at[10], ' ');
  // After marking, next_attempt_at still holds the event's createdAt text.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
               "2026-04-18T10:01:00.000Z");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A session made from a folder keeps where its photos came from and what was left out, so that
// its previews can be made again after an interrupted preparation.
TEST_F(StoreTest, ASessionRemembersItsFolderAndWhatWasLeftOut) {
  // The folder is created under the harness directory, so it exists when the source is loaded.
  const std::filesystem::path folder = harness.dir() / "order";
  std::filesystem::create_directories(folder);
  Json input = Json::parse(session_input("s2", kThreePhotos));
  input["input"]["folderPath"] = folder.string();
  input["input"]["excludedPaths"] = {"2024/IMG_0042.jpg"};
  harness.ok("create_local_session", input.dump());

  Json source = harness.ok("load_session_source", R"({"sessionId":"s2"})");
  // For a new session, lastActivityAt is its createdAt and abandoned is false. targetCount and
  // erpBaseUrl are null because the input did not set them.
  EXPECT_EQ(source.dump(), Json({{"sessionId", "s2"},
                                 {"folderPath", folder.string()},
                                 {"folderFound", true},
                                 {"excludedPaths", {"2024/IMG_0042.jpg"}},
                                 {"lastActivityAt", "2026-04-18T10:00:00.000Z"},
                                 {"abandoned", false},
                                 {"targetCount", nullptr},
                                 {"erpBaseUrl", nullptr}})
                               .dump());

  // Creating again under the same id changes nothing of the first record.
  input["input"]["folderPath"] = "/elsewhere";
  input["input"]["excludedPaths"] = Json::array();
  harness.ok("create_local_session", input.dump());
  // The whole source is unchanged, excluded paths included, although the second input gave another
  // folder and an empty list.
  EXPECT_EQ(harness.ok("load_session_source", R"({"sessionId":"s2"})"), source);

  // The last activity follows the events; a folder that is gone is said to be gone.
  Event hide{"e1", 1, "photo_hidden", "k1"};
  hide.session = "s2";
  hide.at = "2026-04-18T11:30:00.000Z";
  harness.ok("append_selection_event", hide.args());
  // The folder is empty, so remove deletes it. After that, folderFound turns false while
  // folderPath is kept.
  std::filesystem::remove(folder);
  source = harness.ok("load_session_source", R"({"sessionId":"s2"})");
  // lastActivityAt moves to the hide event's 11:30 stamp.
  EXPECT_EQ(source["lastActivityAt"], "2026-04-18T11:30:00.000Z");
  EXPECT_EQ(source["folderFound"], false);
  EXPECT_EQ(source["folderPath"], folder.string());

  // A session created without a folder has no source to offer.
  Json bare = harness.ok("load_session_source", R"({"sessionId":"s1"})");
  // s1 was created without a folder, so folderPath is null, folderFound is false and excludedPaths
  // is an empty array, not null.
  EXPECT_TRUE(bare["folderPath"].is_null());
  EXPECT_EQ(bare["folderFound"], false);
  EXPECT_EQ(bare["excludedPaths"], Json::array());
  EXPECT_EQ(harness.error_code("load_session_source", R"({"sessionId":"never"})"),
            "SESSION_NOT_FOUND");
}

// Abandoning takes a session out of the resume offer and nothing else: its photos, events and
// pending deliveries all stay.
TEST_F(StoreTest, AnAbandonedSessionIsNoLongerResumedButKeepsEverything) {
  // s1 gets an event at 10:01 and s2 is created at 12:00, so s2 is the latest.
  harness.ok("append_selection_event", Event{"e1", 1, "photo_hidden", "k1"}.args());
  harness.ok("create_local_session", session_input("s2", kThreePhotos, "2026-04-18T12:00:00.000Z"));
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s2");
  Json before = snapshot("s1");

  // A failed abandon leaves the resume choice as it was.
  EXPECT_EQ(harness.error_code("abandon_session", R"({"sessionId":"never"})"), "SESSION_NOT_FOUND");
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s2");

  // Abandon returns null and the resume offer falls back to s1. A second abandon of s2 is
  // accepted.
  EXPECT_TRUE(harness.ok("abandon_session", R"({"sessionId":"s2"})").is_null());
  EXPECT_EQ(harness.ok("load_latest_resumable_session")["sessionId"], "s1");
  EXPECT_EQ(harness.ok("load_session_source", R"({"sessionId":"s2"})")["abandoned"], true);
  EXPECT_TRUE(
      harness.ok("abandon_session", R"({"sessionId":"s2"})").is_null());  // again: no change

  // With both sessions abandoned, nothing is resumable. s1's snapshot and its one queued event are
  // untouched.
  harness.ok("abandon_session", R"({"sessionId":"s1"})");
  EXPECT_TRUE(harness.ok("load_latest_resumable_session").is_null());
  EXPECT_EQ(snapshot("s1"), before);
  EXPECT_EQ(harness.ok("list_pending_sync_events", R"({"sessionId":"s1","limit":10})").size(), 1u);
}

// The nested path a/b does not exist yet, so opening must create the parent directories. The first
// store is destroyed at the end of the block. The values written through it must survive
// reopening.
TEST(StoreOpenTest, FirstStartCreatesDirectoryTablesAndSeedRowAndLaterStartsKeepRows) {
  testing::TempDir dir;
  auto data_dir = dir.path() / "a" / "b" / "com.kavri.select";
  {
    auto store = Store::open(data_dir);
    auto row = store->read_admin_security();
    EXPECT_FALSE(row.password_hash);
    EXPECT_EQ(row.failed_attempts, 0u);
    EXPECT_EQ(row.locked_until_epoch, 0);
    store->write_admin_password("$argon2id$placeholder");
    // The arguments 3, 1234 and 2 come back as failed_attempts, locked_until_epoch and lockouts.
    store->write_admin_attempts(3, 1234, 2);
  }
  auto store = Store::open(data_dir);
  auto row = store->read_admin_security();
  EXPECT_EQ(row.password_hash, "$argon2id$placeholder");
  EXPECT_EQ(row.failed_attempts, 3u);
  EXPECT_EQ(row.locked_until_epoch, 1234);
  EXPECT_EQ(row.lockouts, 2u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir / "kavri-select.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // group_concat over sqlite_master in rowid order lists the tables in creation order. Both the
  // names and their order are fixed here, so adding a table changes the expected string.
  sqlite3_prepare_v2(db,
                     "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                     "WHERE type='table' ORDER BY rowid)",
                     -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
               "local_sessions,local_photos,selection_events,sync_queue,cache_entries,"
               "session_sources,admin_security,app_settings");
  sqlite3_finalize(stmt);
  // The journal mode is read through a fresh connection. It shows wal, which a WAL database keeps
  // in its file.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A store written before the admin_security row counted its lockouts: it opens with its rows and
// every lockout count at 0, and later opens change nothing.
TEST(StoreOpenTest, AStoreFromBeforeTheAddedColumnsGainsThem) {
  testing::TempDir dir;
  auto data_dir = dir.path() / "com.kavri.select";
  std::filesystem::create_directories(data_dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir / "kavri-select.sqlite3").c_str(), &db), SQLITE_OK);
  // Creates the admin_security table without a lockouts column and inserts one row, before
  // Store::open runs.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE admin_security (singleton INTEGER PRIMARY KEY CHECK "
                         "(singleton = 1), password_hash TEXT, failed_attempts INTEGER NOT NULL "
                         "DEFAULT 0, locked_until_epoch INTEGER NOT NULL DEFAULT 0);"
                         "INSERT INTO admin_security VALUES (1, '$argon2id$old', 3, 1234);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // The first open must add the missing column, with 0 for the existing row. The second open must
  // find the column and keep the row. Writing lockouts 0 stores a value in the added column.
  for (int start = 0; start < 2; ++start) {
    auto store = Store::open(data_dir);
    auto row = store->read_admin_security();
    EXPECT_EQ(row.password_hash, "$argon2id$old");
    EXPECT_EQ(row.failed_attempts, 3u);
    EXPECT_EQ(row.locked_until_epoch, 1234);
    EXPECT_EQ(row.lockouts, 0u);
    store->write_admin_attempts(3, 1234, 0);
  }
}

// A regular file sits where a parent directory is needed, so creating the data directory fails and
// Store::open throws AppError.
TEST(StoreOpenTest, DataDirectoryThatIsAFileFails) {
  testing::TempDir dir;
  std::FILE* file = std::fopen((dir.path() / "blocker").c_str(), "w");
  std::fclose(file);
  EXPECT_THROW(Store::open(dir.path() / "blocker" / "com.kavri.select"), AppError);
}

}  // namespace
}  // namespace kavri
