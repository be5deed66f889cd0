// A session's cache belongs to its session, is swapped in only whole, takes what is already on disk
// and verified instead of rendering it again, and is deleted when nobody needs it any more.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "jpeg_fixtures.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;
using testing::write_bytes;
using testing::write_jpeg;

class RecordingEvents : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (name == "cache://progress") completed.push_back(payload["completed"].get<std::uint64_t>());
  }
  // Read by the tests only after prepare() has returned and detached the sink, so no report can
  // still be arriving while the vector is checked.
  std::vector<std::uint64_t> completed;

 private:
  std::mutex mutex_;
};

// Kills its own process once `count` photos are reported done: a preparation cut short.
class KillAfter : public EventSink {
 public:
  explicit KillAfter(std::uint64_t count) : count_(count) {}
  void emit(const std::string&, const Json& payload) override {
    // Reads "completed" from every event whatever its name, and SIGKILL gives the process no
    // chance to clean up, so whatever the preparation had on disk at that moment stays exactly as
    // it was.
    if (payload["completed"].get<std::uint64_t>() >= count_) kill(getpid(), SIGKILL);
  }

 private:
  std::uint64_t count_;
};

// Time stands wherever the test last set `now`, starting at 0, so retention ages depend only on
// the values the test assigns.
class ManualClock final : public Clock {
 public:
  std::int64_t now_unix_seconds() const override { return now; }
  std::int64_t now = 0;
};

// Each test gets a fresh harness; the photo folder sits in the harness directory, and the cache
// root is whatever the app state's paths name, so the commands and the checks agree on it.
class CachePreparation : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return app_.dir() / "photos"; }
  std::filesystem::path root() { return app_.state().paths.cache_dir; }
  // Writes prefix1.jpg to prefixN.jpg at 700 x 400; the orientation 1 + i % 8 varies from photo to
  // photo, so i = 1 gives 2, i = 7 gives 8 and i = 8 gives 1.
  void add_photos(int count, const char* prefix = "IMG_") {
    for (int i = 1; i <= count; ++i) {
      write_jpeg(folder() / (prefix + std::to_string(i) + ".jpg"),
                 {.width = 700, .height = 400, .orientation = 1 + i % 8});
    }
  }
  // The height is always 1080, so a different width is what makes an "other display" whose
  // products no longer match.
  Json args(const std::string& session, std::uint32_t width = 1920,
            const std::vector<std::string>& excluded = {}) {
    return {{"input",
             {{"sessionId", session},
              {"folderPath", folder().string()},
              {"cacheRoot", root().string()},
              {"displayPixels", {{"width", width}, {"height", 1080}}},
              {"excludedPaths", excluded}}}};
  }
  // The sink is attached only for this one call, so reports from later calls cannot land in
  // `events`.
  Json prepare(const std::string& session, RecordingEvents& events, std::uint32_t width = 1920,
               const std::vector<std::string>& excluded = {}) {
    app_.set_events(&events);
    Json cache = app_.ok("prepare_session_cache", args(session, width, excluded).dump());
    app_.set_events(nullptr);
    return cache;
  }
  // A preparation in a child process on the same store and cache, killed by SIGKILL either once
  // `kill_after` photos are done or after `delay`; answers whether it was killed.
  bool prepare_killed(const Json& call_args, std::uint64_t kill_after,
                      std::chrono::microseconds delay = std::chrono::microseconds::max()) {
    // The child builds its own AppState on the parent's paths and reopens the store from the same
    // data directory, so it works on the very database and cache the parent checks afterwards.
    const pid_t child = fork();
    if (child == 0) {
      AppState state;
      state.paths = app_.state().paths;
      state.store = Store::open(state.paths.data_dir);
      KillAfter events(kill_after);
      CommandContext context{state, events, nullptr};
      Json parsed = call_args;
      make_dispatcher().dispatch(context, "prepare_session_cache", parsed);
      // _exit skips atexit handlers and the test framework's teardown in the child; a run that
      // finishes unkilled ends here with status 0.
      _exit(0);
    }
    // With the default delay there is no timer, and only KillAfter can end the run early.
    if (delay != std::chrono::microseconds::max()) {
      std::this_thread::sleep_for(delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // True only if the child died by a signal; a preparation that finished before the timer fired
    // answers false.
    return WIFSIGNALED(status);
  }
  bool loads_ready(const std::string& session) {
    // Restarts the harness before loading, as a fresh run would, so readiness is judged from what
    // the store and the cache directory hold.
    app_.restart();
    CommandOutcome loaded =
        app_.call("load_session_cache", Json{{"sessionId", session}, {"cacheRoot", root()}}.dump());
    return loaded.kind == CommandOutcome::Kind::Ok && loaded.value["readiness"]["ready"] == true;
  }

  CommandHarness app_;
};

// The same bytes of another length-preserving content: the file keeps its key.
void damage_keeping_key(const std::filesystem::path& photo) {
  // Saves the modification time so that, together with the unchanged length, the file still looks
  // like the one the session scanned.
  const auto time = std::filesystem::last_write_time(photo);
  std::string bytes = testing::read_bytes(photo);
  // Counts the scan data from its start up to the 2-byte end marker; 300 bytes of 'x' are written
  // about half-way through it, so decoding fails part of the way in.
  const std::size_t data = bytes.size() - 2 - testing::entropy_data_start(bytes);
  write_bytes(photo, testing::overwrite_entropy_data(bytes, data / 2, std::string(300, 'x')));
  std::filesystem::last_write_time(photo, time);
}

TEST_F(CachePreparation, AFolderIsPreparedOnlyForTheSessionItWasScannedFor) {
  add_photos(2);
  const std::filesystem::path other = app_.dir() / "order-b";
  write_jpeg(other / "B_1.jpg", {.width = 64, .height = 64});
  app_.create_session("a", folder());
  app_.create_session("b", other);

  struct Case {
    const char* name;
    Json call;
    const char* message;
  };
  // A well-formed request whose session id was never created.
  Json unknown = args("never-created");
  const Case cases[] = {
      {"order B's id with order A's folder", args("b"),
       "photo cache failed: CACHE_CATALOG_MISMATCH"},
      {"order A's id with order B's folder",
       [&] {
         Json call = args("a");
         call["input"]["folderPath"] = other.string();
         return call;
       }(),
       "photo cache failed: CACHE_CATALOG_MISMATCH"},
      {"a photo of the session left out", args("a", 1920, {"IMG_2.jpg"}),
       "photo cache failed: CACHE_CATALOG_MISMATCH"},
      {"a session the store does not know", unknown, "SESSION_NOT_FOUND"},
  };
  // A refusal may carry the expected text either as its message or as its code, so either field is
  // accepted.
  for (const Case& c : cases) {
    CommandOutcome outcome = app_.call("prepare_session_cache", c.call.dump());
    EXPECT_TRUE(outcome.value["message"] == c.message || outcome.value["code"] == c.message)
        << c.name << ": " << outcome.value.dump();
  }
  // Nothing was written for any of them.
  EXPECT_FALSE(std::filesystem::exists(root())) << "cache root written";

  // A photo added to the folder since the session was made is not one of its photos.
  write_jpeg(folder() / "IMG_0.jpg", {.width = 64, .height = 64});
  RecordingEvents events;
  // Only IMG_1 and IMG_2 come back: the photo list is the session's, not whatever the folder holds
  // now.
  Json cache = prepare("a", events);
  EXPECT_EQ(cache["readiness"]["code"], "CACHE_READY");
  EXPECT_EQ(cache["photos"].size(), 2u);
}

TEST_F(CachePreparation, ResumeRefusesACacheThatLacksAPhotoOfTheSession) {
  add_photos(3);
  app_.create_session("s1", folder());
  RecordingEvents events;
  prepare("s1", events);
  const std::filesystem::path manifest = root() / "s1" / "manifest.json";
  Json stored = Json::parse(testing::read_bytes(manifest));
  // Drops the second photo's record from the stored manifest, so the manifest no longer covers all
  // three photos of the session.
  stored["photos"].erase(1);
  write_bytes(manifest, stored.dump());
  EXPECT_FALSE(loads_ready("s1"));
}

TEST_F(CachePreparation, AFailedRegenerationLeavesTheLiveCacheWhole) {
  add_photos(3);
  app_.create_session("s1", folder());
  RecordingEvents events;
  prepare("s1", events);
  const std::string manifest = testing::read_bytes(root() / "s1" / "manifest.json");

  // Another display makes every photo render again; the third one now fails half-way.
  const std::string original = testing::read_bytes(folder() / "IMG_3.jpg");
  const auto time = std::filesystem::last_write_time(folder() / "IMG_3.jpg");
  damage_keeping_key(folder() / "IMG_3.jpg");
  EXPECT_EQ(app_.call("prepare_session_cache", args("s1", 1280).dump()).value["code"],
            "IMAGE_DECODE_FAILED");
  // The failed run at width 1280 must not have touched the live manifest, byte for byte.
  EXPECT_EQ(testing::read_bytes(root() / "s1" / "manifest.json"), manifest);
  EXPECT_TRUE(loads_ready("s1"));

  // Killed anywhere in a regeneration, the live cache is the old whole one or the new one.
  write_bytes(folder() / "IMG_3.jpg", original);
  std::filesystem::last_write_time(folder() / "IMG_3.jpg", time);
  // Widths cycle through 1000, 1100, 1200 and 1300 so each round is a real regeneration; delays
  // grow from 0 to 44 ms in 4 ms steps. With three photos, a kill_after of 99 never fires, so only
  // the timer kills, and a round may also finish untouched, which is why the return value is
  // ignored.
  for (int round = 0; round < 12; ++round) {
    const std::uint32_t width = 1000 + 100 * static_cast<std::uint32_t>(round % 4);
    prepare_killed(args("s1", width), 99, std::chrono::microseconds(round * 4000));
    EXPECT_TRUE(loads_ready("s1")) << "round " << round;
  }
  // What the cut-short runs left is swept; the resumable session's own run is kept for reuse.
  app_.state().janitor.sweep(app_.state(), CacheJanitor::When::AtStart);
  EXPECT_FALSE(std::filesystem::exists(root() / ".s1.replaced"));
  EXPECT_FALSE(std::filesystem::exists(root() / ".s1.deleting"));
  // A full preparation at yet another width; afterwards no ".s1.preparing" directory may remain
  // next to the live cache.
  prepare("s1", events, 1777);
  EXPECT_FALSE(std::filesystem::exists(root() / ".s1.preparing"));
  EXPECT_TRUE(loads_ready("s1"));
}

TEST_F(CachePreparation, AKilledPreparationIsFinishedByRenderingOnlyTheRest) {
  add_photos(6);
  app_.create_session("s1", folder());
  // Must really be killed: with six photos, reaching a count of 3 fires the kill, so at least
  // three photos were rendered first.
  ASSERT_TRUE(prepare_killed(args("s1"), 3));
  EXPECT_FALSE(loads_ready("s1")) << "a cut-short preparation has no live cache";

  RecordingEvents events;
  Json cache = prepare("s1", events);
  EXPECT_EQ(cache["readiness"]["code"], "CACHE_READY");
  ASSERT_FALSE(events.completed.empty());
  // The first report counts what was taken from disk; one report follows per photo rendered.
  const std::uint64_t reused = events.completed.front();
  EXPECT_GE(reused, 3u);
  // For example, if 4 photos were taken from disk, there is that first report plus 2 for the
  // photos rendered, 3 reports in all.
  EXPECT_EQ(events.completed.size(), 1 + (6 - reused));
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], "CACHE_READY");
}

TEST_F(CachePreparation, AnExclusionAndASecondPreparationRenderNothingAgain) {
  add_photos(4);
  // Sorted last, the damaged photo starts after every other one, which all finish.
  write_bytes(folder() / "Z_bad.jpg", testing::read_bytes(folder() / "IMG_1.jpg"));
  damage_keeping_key(folder() / "Z_bad.jpg");
  app_.create_session("first", folder());
  // The first session includes Z_bad.jpg, so its preparation fails, but only after the four good
  // photos have been rendered.
  EXPECT_EQ(app_.call("prepare_session_cache", args("first").dump()).value["code"],
            "IMAGE_DECODE_FAILED");

  struct Case {
    const char* name;
    std::string session;
    std::uint32_t width;
    std::vector<std::uint64_t> reports;  // what "cache://progress" reports, in order
  };
  const std::vector<Case> cases = {
      {"left out after a failure: all four taken from the first run", "excluded", 1920, {4}},
      {"the same folder prepared again for another order", "again", 1920, {4}},
      {"another display: every photo is rendered", "other-display", 1280, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Each case gets its own new session on the same folder with Z_bad.jpg left out, so only the
    // four good photos remain.
    app_.create_session(c.session, folder(), {"Z_bad.jpg"});
    RecordingEvents events;
    Json cache = prepare(c.session, events, c.width, {"Z_bad.jpg"});
    EXPECT_EQ(cache["readiness"]["code"], "CACHE_READY") << c.name;
    std::vector<std::uint64_t> reports = events.completed;
    // Sorted before comparing, so the order in which reports arrive does not matter; {4} is a
    // single report with nothing rendered.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, c.reports) << c.name;
  }
  // Taken products are the same files, not copies.
  const std::string key =
      app_.ok("load_session_snapshot", R"({"sessionId":"excluded"})")["photos"][0]["photoKey"];
  const std::filesystem::path thumbnail = root() / "excluded" / key / "thumbnail.jpg";
  // A link count of 2 or more means the thumbnail's inode is shared with at least one other cache
  // directory.
  EXPECT_GE(std::filesystem::hard_link_count(thumbnail), 2u);

  // A product that no longer matches its record is rendered again, and only that photo.
  std::ofstream(root() / "excluded" / key / "tile-0-0.jpg", std::ios::app) << 'x';
  app_.create_session("after-damage", folder(), {"Z_bad.jpg"});
  RecordingEvents events;
  EXPECT_EQ(prepare("after-damage", events, 1920, {"Z_bad.jpg"})["readiness"]["code"],
            "CACHE_READY");
  // 3 photos are taken from disk and then one report follows as the damaged photo is rendered
  // again.
  EXPECT_EQ(events.completed, (std::vector<std::uint64_t>{3, 4}));
}

TEST_F(CachePreparation, ACacheTooLargeOrTooBigForTheDiskIsRefusedBeforeRendering) {
  // Headers of 65500 x 65500 photos: 16,384 tiles each, some 5 MB of manifest per photo, so 60
  // of them are past the manifest's load limit whatever their bodies hold.
  const std::string small = testing::make_jpeg({.width = 64, .height = 48});
  // claim_size puts a 65500 x 65500 size into the header of a 64 x 48 image, so every file is
  // small on disk but large by its declared size.
  for (int i = 0; i < 60; ++i) {
    write_bytes(folder() / ("HUGE_" + std::to_string(i) + ".jpg"),
                testing::claim_size(small, 65500, 65500));
  }
  app_.create_session("huge", folder());
  EXPECT_EQ(app_.call("prepare_session_cache", args("huge").dump()).value["message"],
            "photo cache failed: CACHE_MANIFEST_TOO_LARGE");
  // The refusal comes before the cache root is even created.
  EXPECT_FALSE(std::filesystem::exists(root()));

  std::filesystem::remove_all(folder());
  add_photos(2);
  app_.create_session("small-disk", folder());
  // Reports 1 MiB free with a return of 0, so the estimated need for two 700 x 400 photos is
  // measured against that figure.
  app_.state().disk_free = [](const std::filesystem::path&, std::uint64_t& bytes) {
    bytes = 1024 * 1024;
    return 0;
  };
  CommandOutcome refused = app_.call("prepare_session_cache", args("small-disk").dump());
  EXPECT_EQ(refused.value["code"], "PHOTO_CACHE_FAILED");
  EXPECT_TRUE(refused.value["message"].get<std::string>().starts_with(
      "photo cache failed: CACHE_DISK_SPACE_INSUFFICIENT: needed "))
      << refused.value.dump();
  std::size_t photo_dirs = 0;
  // The iterator would throw if ".small-disk.preparing" were missing, so the directory must exist,
  // but it may not hold any per-photo directory.
  for (const auto& item : std::filesystem::directory_iterator(root() / ".small-disk.preparing")) {
    photo_dirs += item.is_directory() ? 1 : 0;
  }
  EXPECT_EQ(photo_dirs, 0u) << "nothing rendered";
}

// Sessions as a studio's week leaves them, each with a cache directory; which ones a sweep deletes.
TEST_F(CachePreparation, TheRetentionRuleDeletesOnlyWhatNobodyNeeds) {
  // Shared into the app state, so every sweep below reads `clock->now`.
  auto clock = std::make_shared<ManualClock>();
  app_.state().clock = clock;
  const std::int64_t day = 24 * 60 * 60;
  const std::int64_t jan2 = 1767312000;  // 2026-01-02T00:00:00Z
  // Each session has no photos and, if an event type is given, one event at jan2 as its last
  // activity; a cache directory with a stub thumbnail is created for every session.
  auto session = [&](const std::string& id, const char* last_event) {
    app_.ok("create_local_session", Json{{"input",
                                          {{"id", id},
                                           {"orderId", id},
                                           {"createdAt", "2026-01-01T00:00:00.000Z"},
                                           {"photos", Json::array()}}}}
                                        .dump());
    if (last_event != nullptr) {
      app_.ok("append_selection_event", Json{{"event",
                                              {{"id", id + "-e1"},
                                               {"sessionId", id},
                                               {"sequenceNumber", 1},
                                               {"eventType", last_event},
                                               {"payloadJson", "{}"},
                                               {"createdAt", "2026-01-02T00:00:00.000Z"}}}}
                                            .dump());
    }
    std::filesystem::create_directories(root() / id / "k");
    write_bytes(root() / id / "k" / "thumbnail.jpg", "bytes");
  };
  session("completed", "session_completed");
  session("resumable", "session_reopened");
  session("in-use", "session_completed");
  session("abandoned", nullptr);
  app_.ok("abandon_session", R"({"sessionId":"abandoned"})");
  // Stray entries: a directory with no session behind it, leftovers of cut-short or replaced runs,
  // and a name that is not a session id.
  std::filesystem::create_directories(root() / "no-such-session");
  std::filesystem::create_directories(root() / ".completed.preparing");
  std::filesystem::create_directories(root() / ".resumable.preparing");
  std::filesystem::create_directories(root() / ".resumable.replaced");
  std::filesystem::create_directories(root() / "not an id");
  // Registering "in-use" as a loaded cache is what keeps its directory through every sweep below.
  app_.state().cache_registry.put(SessionCache{"in-use", {}, {}});

  auto left = [&] {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(root())) {
      names.insert(item.path().filename().string());
    }
    return names;
  };
  // Six days after the last events, still inside the 7-day default.
  clock->now = jan2 + 6 * day;
  app_.state().janitor.set_customer_mode(true);
  // In customer mode a sweep deletes nothing, whatever it finds.
  EXPECT_TRUE(app_.state().janitor.sweep(app_.state(), CacheJanitor::When::AtStart).empty())
      << "customer mode";
  app_.state().janitor.set_customer_mode(false);
  // Within a run, a finished session's cut-short preparation stays for "排除此照片后继续".
  app_.state().janitor.sweep(app_.state(), CacheJanitor::When::Later);
  EXPECT_TRUE(std::filesystem::exists(root() / ".completed.preparing"));
  // At start, the directory with no session, the completed session's cut-short run and the
  // replaced leftover go, while "not an id" is left alone.
  app_.state().janitor.sweep(app_.state(), CacheJanitor::When::AtStart);
  EXPECT_EQ(left(), (std::set<std::string>{"abandoned", "completed", "in-use", "not an id",
                                           "resumable", ".resumable.preparing"}));
  // Exactly seven days after jan2, the completed session's cache is deleted.
  clock->now = jan2 + 7 * day;
  app_.state().janitor.sweep(app_.state(), CacheJanitor::When::Later);
  // The abandoned session's clock is today's (the engine's), so it stays a week from now.
  EXPECT_EQ(left(), (std::set<std::string>{"abandoned", "in-use", "not an id", "resumable",
                                           ".resumable.preparing"}));

  // Zero days: deleted at the next sweep; a resumable session's cache still never is.
  app_.ok("save_preview_retention_days", R"({"days":0})");
  // The clock moves to real time, so the abandoned session, timed at the moment it was abandoned,
  // is now old enough for zero days.
  clock->now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  app_.state().janitor.sweep(app_.state(), CacheJanitor::When::Later);
  EXPECT_EQ(left(),
            (std::set<std::string>{"in-use", "not an id", "resumable", ".resumable.preparing"}));
}

// A fresh harness answers with the 7-day default and 0 cache bytes; the free-space figure must be
// an unsigned number.
TEST_F(CachePreparation, TheRetentionSettingAndTheDiskLine) {
  Json status = app_.ok("load_preview_cache_status");
  EXPECT_EQ(status["retentionDays"], 7);
  EXPECT_EQ(status["cacheBytes"], 0);
  EXPECT_TRUE(status["freeBytes"].is_number_unsigned());
  // -1 and 366 are both refused with the same message.
  for (int days : {-1, 366}) {
    EXPECT_EQ(
        app_.call("save_preview_retention_days", Json{{"days", days}}.dump()).value["message"],
        "photo cache failed: PREVIEW_RETENTION_DAYS_INVALID")
        << days;
  }
  app_.ok("save_preview_retention_days", R"({"days":30})");
  // The setting survives a restart, so it is stored and not only held in memory.
  app_.restart();
  EXPECT_EQ(app_.ok("load_preview_cache_status")["retentionDays"], 30);

  // Files linked into two caches count once.
  add_photos(2);
  app_.create_session("one", folder());
  app_.create_session("two", folder());
  RecordingEvents events;
  prepare("one", events);
  const std::uint64_t one = app_.ok("load_preview_cache_status")["cacheBytes"];
  prepare("two", events);
  const std::uint64_t both = app_.ok("load_preview_cache_status")["cacheBytes"];
  EXPECT_GT(one, 0u);
  // Two full copies would make `both` about twice `one`; less than 1.5 times means most of the
  // second cache is shared through links.
  EXPECT_LT(both, one + one / 2) << "the second cache shares the first one's products";
}

}  // namespace
}  // namespace kavri
