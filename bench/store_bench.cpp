// Append round trip ("append_selection_event" as the page calls it: parse the arguments, append
// one "photo_hidden", read and encode the answering snapshot) against the bare cost of the same
// SQL writes committed with synchronous FULL. Prints median and p99 per session size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "database/store.h"
#include "lib/setup.h"
#include "platform/system.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace kavri;

struct Figures {
  double median_ms;
  double p99_ms;
};

// Runs body once per iteration and times each call alone on the steady clock. It then sorts the
// samples and reads the median at index size/2 and the p99 at size*99/100, capped at the last
// index. With 400 samples these are indexes 200 and 396. iterations must be at least one, because
// both indexes read the sorted vector.
Figures measure(int iterations, const std::function<void(int)>& body) {
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    auto start = SteadyClock::now();
    body(i);
    samples.push_back(
        std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2],
          samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Whatever a previous run left under the same name is deleted first, so each measurement starts
// from an empty store.
std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("kavri-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;  // on the real disk: fsync costs what it costs in the shop
}

std::string photo_key(int i) { return "photo-key-" + std::to_string(i); }

// Photos are numbered 1..photos with keys from photo_key, which are the keys append_args and
// bare_commit later pick. Display names add 10000, so photo 1 is IMG_10001.JPG.
void create_session(Store& store, const std::string& id, int photos) {
  NewLocalSession session{id,           "KV-2026-0418", "2026-04-18T10:00:00.000Z",
                          {},           std::nullopt,   {},
                          std::nullopt, std::nullopt};
  for (int i = 1; i <= photos; ++i) {
    session.photos.push_back({photo_key(i), i, "IMG_" + std::to_string(10000 + i) + ".JPG"});
  }
  store.create_session(session);
}

// Odd sequences hide a photo and even ones restore it. The key is (sequence % photos) + 1, which
// keeps it within 1..photos: with 100 photos, sequence 101 gives photo-key-2. The result is
// returned as text so the round trip also pays for parsing it.
std::string append_args(const std::string& session, std::int64_t sequence, int photos) {
  Json event = Json::object();
  event["id"] = session + "-event-" + std::to_string(sequence);
  event["sessionId"] = session;
  event["sequenceNumber"] = sequence;
  event["eventType"] = sequence % 2 ? "photo_hidden" : "photo_restored";
  event["photoKey"] = photo_key(static_cast<int>(sequence % photos) + 1);
  event["payloadJson"] = "{}";
  event["createdAt"] = "2026-04-18T10:05:00.000Z";
  return Json({{"event", event}}).dump();
}

// The page's call: text in, text out.
Figures round_trip(AppState& state, const std::string& session, int photos, int iterations) {
  Dispatcher dispatcher = make_dispatcher();
  NullEventSink events;
  CommandContext context{state, events, nullptr};
  // Numbering continues from the session's last_sequence, so the first appended event is
  // last_sequence + 1 and each call adds one.
  std::int64_t sequence = state.store->read_snapshot(session).last_sequence;
  return measure(iterations, [&](int) {
    Json args = Json::parse(append_args(session, ++sequence, photos));
    CommandOutcome outcome = dispatcher.dispatch(context, "append_selection_event", args);
    // The answer's JSON text is built inside the timed body, so encoding the snapshot counts
    // toward the round trip.
    std::string answer = outcome.json_text();
    if (outcome.kind != CommandOutcome::Kind::Ok) {
      std::fprintf(stderr, "append failed: %s\n", answer.c_str());
      std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread is running
    }
  });
}

// The same four writes in one synchronous-FULL transaction, nothing read back.
Figures bare_commit(const std::filesystem::path& dir, int iterations) {
  // The store is opened through Store::open, and a bare session of 2000 photos is created, so the
  // UPDATE on local_photos finds a row. The writes themselves then go through a second, raw
  // connection.
  auto store = Store::open(dir);
  create_session(*store, "bare", 2000);
  sqlite3* db = nullptr;
  sqlite3_open((dir / kStoreFileName).c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  std::int64_t sequence = 0;
  return measure(iterations, [&](int) {
    ++sequence;
    std::string id = "bare-" + std::to_string(sequence);
    std::string key = photo_key(static_cast<int>(sequence % 2000) + 1);
    // The four writes are one event row, the photo's state, the session's last_sequence and a
    // sync-queue row, all in one transaction. The INSERTs give values by position, so they follow
    // the tables' column order. The key cycles through 1..2000.
    std::string sql =
        "BEGIN IMMEDIATE;"
        "INSERT INTO selection_events VALUES ('" +
        id + "', 'bare', " + std::to_string(sequence) + ", 'photo_hidden', '" + key +
        "', '{}', 't');"
        "UPDATE local_photos SET state = 'hidden', updated_at = 't' WHERE session_id = 'bare' "
        "AND photo_key = '" +
        key +
        "';"
        "UPDATE local_sessions SET last_sequence = " +
        std::to_string(sequence) +
        ", updated_at = 't' WHERE id = 'bare';"
        "INSERT INTO sync_queue VALUES ('" +
        id +
        "', 'bare', 0, 't', NULL);"
        "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  });
  sqlite3_close(db);
}

// A store that has served a studio for years: `sessions` sessions of `events` events each,
// written in bulk.
void fill_history(const std::filesystem::path& dir, int sessions, int events_per_session) {
  // Opening the store and releasing it at once leaves the store file on disk for the raw
  // connection below.
  auto store = Store::open(dir);
  store.reset();
  sqlite3* db = nullptr;
  sqlite3_open((dir / kStoreFileName).c_str(), &db);
  // Sync is turned off and everything goes in one transaction, because the fill is set-up and is
  // not measured.
  sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* session_stmt = nullptr;
  sqlite3_stmt* photo_stmt = nullptr;
  sqlite3_stmt* event_stmt = nullptr;
  sqlite3_stmt* queue_stmt = nullptr;
  // ?3 fills both timestamp columns, and ?2 carries events_per_session as the session's count.
  sqlite3_prepare_v2(db, "INSERT INTO local_sessions VALUES (?1, 'KV', 'completed', ?2, ?3, ?3)",
                     -1, &session_stmt, nullptr);
  // ?2 is bound once but fills two columns, both with the photo key. ?3 is the photo's number.
  sqlite3_prepare_v2(db, "INSERT INTO local_photos VALUES (?1, ?2, ?3, ?2, 'kept', '', 't')", -1,
                     &photo_stmt, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO selection_events VALUES (?1, ?2, ?3, 'photo_hidden', ?4, "
                     "'{}', 't')",
                     -1, &event_stmt, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO sync_queue VALUES (?1, ?2, 0, 't', ?3)", -1, &queue_stmt,
                     nullptr);
  // Each statement is reset after its step so it can run again. Bindings survive the reset and
  // change only where the loop binds anew.
  auto run = [](sqlite3_stmt* stmt) {
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  };
  for (int s = 0; s < sessions; ++s) {
    std::string session = "history-" + std::to_string(s);
    // The seconds cycle through 10..59, so session 53 is created at 2025-01-01T00:00:13.000Z.
    std::string created = "2025-01-01T00:00:" + std::to_string(10 + s % 50) + ".000Z";
    sqlite3_bind_text(session_stmt, 1, session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(session_stmt, 2, events_per_session);
    sqlite3_bind_text(session_stmt, 3, created.c_str(), -1, SQLITE_TRANSIENT);
    run(session_stmt);
    // Each history session has 50 photos. Event e refers to photo e % 50 + 1.
    for (int p = 1; p <= 50; ++p) {
      sqlite3_bind_text(photo_stmt, 1, session.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(photo_stmt, 2, photo_key(p).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(photo_stmt, 3, p);
      run(photo_stmt);
    }
    for (int e = 1; e <= events_per_session; ++e) {
      std::string id = session + "-" + std::to_string(e);
      sqlite3_bind_text(event_stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(event_stmt, 2, session.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(event_stmt, 3, e);
      sqlite3_bind_text(event_stmt, 4, photo_key(e % 50 + 1).c_str(), -1, SQLITE_TRANSIENT);
      run(event_stmt);
      sqlite3_bind_text(queue_stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(queue_stmt, 2, session.c_str(), -1, SQLITE_TRANSIENT);
      // A few events of old sessions never reached the ERP.
      if (e % 97 == 0)
        sqlite3_bind_null(queue_stmt, 3);
      else
        sqlite3_bind_text(queue_stmt, 3, "2025-01-01 00:00:00", -1, SQLITE_STATIC);
      // Every 97th event, for example e = 97 or 194, leaves the third queue column NULL. All other
      // events get a fixed text timestamp there.
      run(queue_stmt);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The statements are finalized before the close, since a connection is not fully released while
  // statements remain.
  for (auto* stmt : {session_stmt, photo_stmt, event_stmt, queue_stmt}) sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The ratio divides by the bare commit's median. A 6 ms median against a 2 ms bare commit prints
// 3.0x.
void print(const char* label, Figures figures, double baseline_ms) {
  std::printf("%-58s median %7.3f ms  p99 %7.3f ms  (%.1fx bare commit)\n", label,
              figures.median_ms, figures.p99_ms, figures.median_ms / baseline_ms);
}

}  // namespace

int main() {
  tune_allocator();  // as the application does at start
  // 400 samples put the median at index 200 and the p99 at index 396.
  const int iterations = 400;
  std::printf("== local selection store: append round trip\n");
  Figures bare = bare_commit(fresh_dir("bare"), iterations);
  std::printf("%-58s median %7.3f ms  p99 %7.3f ms\n", "bare commit (same 4 writes, sync FULL)",
              bare.median_ms, bare.p99_ms);

  // Each session size gets its own directory and store, so the runs do not share rows.
  for (int photos : {100, 2000, 10000}) {
    AppState state;
    state.store = Store::open(fresh_dir("append-" + std::to_string(photos)));
    create_session(*state.store, "s", photos);
    Figures trip = round_trip(state, "s", photos, iterations);
    std::string label = "append round trip, " + std::to_string(photos) + " photos";
    print(label.c_str(), trip, bare.median_ms);
    // What the rest costs: the snapshot read and its JSON text.
    Figures read = measure(iterations, [&](int) { state.store->read_snapshot("s"); });
    // The snapshot is read once, outside the timing, so the next measurement times only its
    // encoding.
    LocalSessionSnapshot snapshot = state.store->read_snapshot("s");
    Figures encode = measure(iterations, [&](int) { to_json_text(snapshot); });
    std::printf("    of which snapshot read %.3f ms, JSON encoding %.3f ms (medians)\n",
                read.median_ms, encode.median_ms);
  }

  std::printf("== a store that holds 1,000,000 events of 2,000 older sessions\n");
  auto big_dir = fresh_dir("history");
  auto fill_start = SteadyClock::now();
  // 2000 sessions of 500 events each make the 1,000,000 events in the heading.
  fill_history(big_dir, 2000, 500);
  std::printf("    (filled in %.1f s)\n",
              std::chrono::duration<double>(SteadyClock::now() - fill_start).count());
  {
    AppState state;
    state.store = Store::open(big_dir);
    // The new session "s" joins the 2000 history sessions, which gives the 2001 sessions named in
    // the label below.
    create_session(*state.store, "s", 2000);
    print("append round trip, 2000 photos, 1M-event store",
          round_trip(state, "s", 2000, iterations), bare.median_ms);
    Dispatcher dispatcher = make_dispatcher();
    NullEventSink events;
    CommandContext context{state, events, nullptr};
    // With 200 samples the median is index 100 and the p99 index 198.
    Figures latest = measure(200, [&](int) {
      Json args = Json::object();
      dispatcher.dispatch(context, "load_latest_resumable_session", args);
    });
    std::printf("%-58s median %7.3f ms  p99 %7.3f ms\n",
                "load_latest_resumable_session, 2001 sessions", latest.median_ms, latest.p99_ms);
  }
  // These names match every directory fresh_dir created above.
  for (const char* name : {"bare", "append-100", "append-2000", "append-10000", "history"}) {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                (std::string("kavri-bench-") + name));
  }
  return 0;
}
