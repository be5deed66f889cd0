/*
 * Tests for the photo cache commands (scan_photo_folder, prepare_session_cache,
 * load_session_cache, verify_cache_manifest), which a CommandHarness calls by name with a JSON
 * argument string and answers with a value, an error code or a rejection. Most tests register a
 * session with create_session, prepare its cache under a cache root, and then change files, move
 * the root or restart the harness before checking the readiness code. verify reads the harness's
 * registry, so only a successful prepare or load makes a session CACHE_READY. restart empties that
 * registry and leaves the files on disk, so load_session_cache must register the session again.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "jpeg_fixtures.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;
using testing::write_bytes;
using testing::write_jpeg;

class CountingEvents : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    // The lock makes concurrent emit calls push into payloads one at a time; the test reads
    // payloads without it, after the command has returned.
    std::lock_guard lock(mutex_);
    if (name == "cache://progress") payloads.push_back(payload);
  }
  std::vector<Json> payloads;

 private:
  std::mutex mutex_;
};

class CacheCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // IMG_2 carries orientation 6, a quarter turn in EXIF: the scan reports its stored width of
    // 300, while the prepared cache reports sourceWidth 200 and sourceHeight 300.
    write_jpeg(folder() / "IMG_1.jpg", {.width = 600, .height = 300});
    write_jpeg(folder() / "IMG_2.jpg", {.width = 300, .height = 200, .orientation = 6});
  }
  std::filesystem::path folder() const { return app_.dir() / "photos"; }
  std::filesystem::path root() const { return app_.dir() / "cache-root"; }
  // Prepare arguments are wrapped in an "input" object; the display size defaults to 1920 by 1080,
  // and a test passes a width of 0 to get DISPLAY_SIZE_INVALID.
  std::string prepare_args(const std::string& session, int width = 1920, int height = 1080) {
    Json input = {{"sessionId", session},
                  {"folderPath", folder().string()},
                  {"cacheRoot", root().string()},
                  {"displayPixels", {{"width", width}, {"height", height}}}};
    return Json{{"input", input}}.dump();
  }
  // Load arguments sit at the top level with no "input" wrapper, and
  // ArgumentsAreReadAtTheirOwnLevel checks that a wrapped form is rejected.
  std::string load_args(const std::string& session, const std::filesystem::path& cache_root) {
    return Json{{"sessionId", session}, {"cacheRoot", cache_root.string()}}.dump();
  }
  // Returns the readiness object, shaped like {"ready":false,"code":"CACHE_NOT_PREPARED"}.
  Json verify(CommandHarness& app, const std::string& session) {
    return app.ok("verify_cache_manifest", Json{{"sessionId", session}}.dump());
  }

  CommandHarness app_;
};

// A scan needs no registered session; photos come back in path order, so IMG_2.jpg is second, and
// no absolute filePath is exposed.
TEST_F(CacheCommands, ScanAnswersTheCatalog) {
  Json photos =
      app_.ok("scan_photo_folder",
              Json{{"input", {{"sessionId", "s1"}, {"folderPath", folder().string()}}}}.dump());
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[1]["relativePath"], "IMG_2.jpg");
  EXPECT_EQ(photos[1]["orientation"], 6);
  EXPECT_EQ(photos[1]["width"], 300);
  EXPECT_FALSE(photos[1].contains("filePath"));
  EXPECT_EQ(
      app_.error_code("scan_photo_folder",
                      Json{{"input", {{"sessionId", "s1"}, {"folderPath", "/no/such"}}}}.dump()),
      "PHOTO_CATALOG_FAILED");
}

TEST_F(CacheCommands, PrepareVerifiesWritesTheManifestAndRegisters) {
  CountingEvents events;
  app_.set_events(&events);
  // Before any session or preparation exists, verification answers CACHE_NOT_PREPARED rather than
  // an error.
  EXPECT_EQ(verify(app_, "s1"), Json::parse(R"({"ready":false,"code":"CACHE_NOT_PREPARED"})"));
  app_.create_session("s1", folder());
  Json cache = app_.ok("prepare_session_cache", prepare_args("s1"));
  EXPECT_EQ(cache["sessionId"], "s1");
  EXPECT_EQ(cache["readiness"], Json::parse(R"({"ready":true,"code":"CACHE_READY"})"));
  ASSERT_EQ(cache["photos"].size(), 2u);
  EXPECT_EQ(cache["photos"][1]["sourceWidth"], 200);
  EXPECT_EQ(cache["photos"][1]["sourceHeight"], 300);
  // The two-photo folder is expected to yield exactly two progress events.
  EXPECT_EQ(events.payloads.size(), 2u);

  const std::filesystem::path manifest = root() / "s1" / "manifest.json";
  Json stored = Json::parse(testing::read_bytes(manifest));
  EXPECT_EQ(stored["sessionId"], "s1");
  // The manifest on disk holds the same photo entries that the command returned, so a later load
  // can rebuild the answer from the file alone.
  EXPECT_EQ(stored["photos"], cache["photos"]);
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_READY");

  // Touching a file without changing its bytes keeps the cache ready.
  const std::string thumbnail = cache["photos"][0]["thumbnail"]["path"];
  // Only the modification time changes here, so readiness cannot depend on timestamps.
  std::filesystem::last_write_time(thumbnail, std::filesystem::file_time_type::clock::now());
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_READY");
  // One byte more in a thumbnail fails it.
  std::ofstream(thumbnail, std::ios::app) << 'x';
  EXPECT_EQ(verify(app_, "s1"), Json::parse(R"({"ready":false,"code":"CACHE_INTEGRITY_FAILED"})"));
}

TEST_F(CacheCommands, DeletedTileFailsVerification) {
  app_.create_session("s1", folder());
  Json cache = app_.ok("prepare_session_cache", prepare_args("s1"));
  // Removes the file of the first tile of the second photo, using the absolute path recorded in
  // the cache answer.
  std::filesystem::remove(cache["photos"][1]["tiles"][0]["entry"]["path"].get<std::string>());
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_INTEGRITY_FAILED");
}

TEST_F(CacheCommands, LoadAfterRestartFindsTheSameCache) {
  app_.create_session("s1", folder());
  Json prepared = app_.ok("prepare_session_cache", prepare_args("s1"));
  app_.restart();  // a fresh process: empty registry
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_NOT_PREPARED");
  Json loaded = app_.ok("load_session_cache", load_args("s1", root()));
  // The loaded answer must equal the prepared one field for field, readiness included.
  EXPECT_EQ(loaded, prepared);
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_READY");
}

TEST_F(CacheCommands, LoadRefusesMissingBrokenAndForeignManifests) {
  app_.create_session("s1", folder());
  app_.ok("prepare_session_cache", prepare_args("s1"));
  // No directory exists for "other", so this fails as FILESYSTEM_ERROR rather than as a manifest
  // error.
  EXPECT_EQ(app_.error_code("load_session_cache", load_args("other", root())), "FILESYSTEM_ERROR");

  std::filesystem::create_directories(root() / "s2");
  const std::string text = testing::read_bytes(root() / "s1" / "manifest.json");
  // Half of valid JSON cannot parse, so loading s2 gives PHOTO_CACHE_FAILED with the
  // CACHE_MANIFEST_INVALID reason in the message.
  write_bytes(root() / "s2" / "manifest.json", text.substr(0, text.size() / 2));
  testing::CommandHarness& app = app_;
  CommandOutcome truncated = app.call("load_session_cache", load_args("s2", root()));
  EXPECT_EQ(truncated.value["code"], "PHOTO_CACHE_FAILED");
  // rfind with position 0 only matches at the start, so this checks the message prefix and leaves
  // the parser's detail free.
  EXPECT_EQ(truncated.value["message"].get<std::string>().rfind(
                "photo cache failed: CACHE_MANIFEST_INVALID: ", 0),
            0u);

  // The whole s1 manifest is copied under s2; it still names sessionId "s1", so the load refuses
  // it as belonging to another session.
  write_bytes(root() / "s2" / "manifest.json", text);
  CommandOutcome foreign = app.call("load_session_cache", load_args("s2", root()));
  EXPECT_EQ(foreign.value["message"], "photo cache failed: CACHE_SESSION_MISMATCH");
  // Failed loads register nothing.
  EXPECT_EQ(verify(app_, "s2")["code"], "CACHE_NOT_PREPARED");
}

TEST_F(CacheCommands, AMovedCacheRootLoadsButFailsVerification) {
  app_.create_session("s1", folder());
  app_.ok("prepare_session_cache", prepare_args("s1"));
  const std::filesystem::path moved = app_.dir() / "moved-root";
  // After the rename, the paths recorded in the manifest lead under the old root, which is gone.
  std::filesystem::rename(root(), moved);
  // The load itself succeeds and registers the session, but its readiness reports the integrity
  // failure, and later verification agrees.
  Json loaded = app_.ok("load_session_cache", load_args("s1", moved));
  EXPECT_EQ(loaded["readiness"]["code"], "CACHE_INTEGRITY_FAILED");
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_INTEGRITY_FAILED");
}

TEST_F(CacheCommands, UnsafeSessionIdsTouchNothing) {
  // Each id holds a slash, a dot or a space, or is empty; both commands must refuse it before
  // creating any directory, which the check on root() confirms.
  for (const char* id : {"a/b", "..", "a b", "session-1-0.5", ""}) {
    CommandOutcome prepared = app_.call("prepare_session_cache", prepare_args(id));
    EXPECT_EQ(prepared.value["message"], "photo cache failed: CACHE_SESSION_ID_INVALID") << id;
    CommandOutcome loaded = app_.call("load_session_cache", load_args(id, root()));
    EXPECT_EQ(loaded.value["message"], "photo cache failed: CACHE_SESSION_ID_INVALID") << id;
  }
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(CacheCommands, AFailedPreparationLeavesNoReadyCache) {
  app_.create_session("s1", folder());
  // The bytes "truncated" are not a JPEG; preparation stops with IMAGE_DECODE_FAILED and writes no
  // manifest.
  write_bytes(folder() / "IMG_3.jpg", "truncated");
  CommandOutcome failed = app_.call("prepare_session_cache", prepare_args("s1"));
  EXPECT_EQ(failed.value["code"], "IMAGE_DECODE_FAILED");
  // The message names the file to replace.
  EXPECT_TRUE(failed.value["message"].get<std::string>().ends_with(" (photo: IMG_3.jpg)"))
      << failed.value.dump();
  EXPECT_FALSE(std::filesystem::exists(root() / "s1" / "manifest.json"));
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_NOT_PREPARED");

  // A failed second preparation keeps the first one's manifest and registry entry.
  std::filesystem::remove(folder() / "IMG_3.jpg");
  // Width 0 is refused as DISPLAY_SIZE_INVALID; the session is still not prepared, because the
  // earlier attempt failed too.
  CommandOutcome no_display = app_.call("prepare_session_cache", prepare_args("s1", 0, 900));
  EXPECT_EQ(no_display.value["message"], "photo cache failed: DISPLAY_SIZE_INVALID");
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_NOT_PREPARED");
  app_.ok("prepare_session_cache", prepare_args("s1"));
  const std::string manifest = testing::read_bytes(root() / "s1" / "manifest.json");
  write_bytes(folder() / "IMG_3.jpg", "truncated");
  // This third preparation fails on IMG_3 after a good one; the manifest must stay byte for byte
  // the same and the session must stay ready.
  app_.error_code("prepare_session_cache", prepare_args("s1"));
  EXPECT_EQ(testing::read_bytes(root() / "s1" / "manifest.json"), manifest);
  EXPECT_EQ(verify(app_, "s1")["code"], "CACHE_READY");
}

// A damaged photo left out by its relative path is not read by the scan or the preparation; the
// other photos keep their keys and their places in the whole folder.
TEST_F(CacheCommands, ALeftOutPhotoIsNeitherScannedNorPrepared) {
  const std::string whole = testing::make_jpeg({.width = 64, .height = 64});
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Both damages make a whole-folder preparation fail, but at different stages, so exclusion must
  // keep the file from being read by the scan and by the rendering.
  const Case cases[] = {
      {"not a JPEG", "garbage"},                         // refused by the scan
      {"cut short", whole.substr(0, whole.size() / 2)},  // refused by the rendering
  };
  for (const Case& c : cases) {
    // Each case gets its own harness and directory, so the two damaged files never share a folder.
    CommandHarness app;
    write_jpeg(app.dir() / "photos" / "IMG_1.jpg", {.width = 600, .height = 300});
    write_jpeg(app.dir() / "photos" / "IMG_2.jpg", {.width = 300, .height = 200});
    // "A/IMG_0.jpg" sorts first, so the photos after it show whether numbers move.
    std::filesystem::create_directories(app.dir() / "photos" / "A");
    write_bytes(app.dir() / "photos" / "A" / "IMG_0.jpg", c.bytes);
    Json input = {{"sessionId", "s1"},
                  {"folderPath", (app.dir() / "photos").string()},
                  {"cacheRoot", (app.dir() / "cache-root").string()},
                  {"displayPixels", {{"width", 1920}, {"height", 1080}}}};
    CommandOutcome whole_folder = app.call("prepare_session_cache", Json{{"input", input}}.dump());
    EXPECT_EQ(whole_folder.kind, CommandOutcome::Kind::Error) << c.name;

    // An excluded path that matches no file is accepted and ignored.
    input["excludedPaths"] = {"A/IMG_0.jpg", "no/such.jpg"};
    Json scanned = app.ok("scan_photo_folder", Json{{"input", input}}.dump());
    app.create_session("s1", app.dir() / "photos", {"A/IMG_0.jpg", "no/such.jpg"});
    ASSERT_EQ(scanned.size(), 2u) << c.name;
    EXPECT_EQ(scanned[0]["relativePath"], "IMG_1.jpg");
    // The excluded A/IMG_0.jpg keeps sequence number 1, so IMG_1 and IMG_2 are numbered 2 and 3,
    // just as in the whole folder.
    EXPECT_EQ(scanned[0]["sequenceNumber"], 2);
    EXPECT_EQ(scanned[1]["sequenceNumber"], 3);
    Json cache = app.ok("prepare_session_cache", Json{{"input", input}}.dump());
    EXPECT_EQ(cache["readiness"]["code"], "CACHE_READY") << c.name;
    ASSERT_EQ(cache["photos"].size(), 2u);
    // Preparation with the same exclusions must assign the same photo keys that the scan reported.
    EXPECT_EQ(cache["photos"][0]["photoKey"], scanned[0]["photoKey"]);
    EXPECT_EQ(cache["photos"][1]["photoKey"], scanned[1]["photoKey"]);
  }
  // A list of the wrong shape is refused before anything runs.
  CommandOutcome wrong = app_.call(
      "scan_photo_folder",
      Json{{"input",
            {{"sessionId", "s1"}, {"folderPath", folder().string()}, {"excludedPaths", "x.jpg"}}}}
          .dump());
  // A string where a list belongs is rejected before the command runs, and the rejection names the
  // field.
  EXPECT_EQ(wrong.kind, CommandOutcome::Kind::Rejected);
  EXPECT_NE(wrong.rejection.find("excludedPaths"), std::string::npos) << wrong.rejection;
}

TEST_F(CacheCommands, SpecialFilesInTheCacheFailWithoutHanging) {
  // Reading any of these would block for ever (a FIFO without a writer) or never end.
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> kinds[] = {
      {"FIFO",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       }},
      {"link to /dev/zero",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_symlink("/dev/zero", file);
       }},
      {"link to the very same bytes",
       [](const std::filesystem::path& file) {
         // The file keeps its exact bytes under a ".real" name, so only the symlink itself can
         // make verification fail.
         std::filesystem::rename(file, file.string() + ".real");
         std::filesystem::create_symlink(file.string() + ".real", file);
       }},
  };
  // Three kinds times three targets gives nine rounds; each uses a fresh session s0 to s8, so no
  // round sees another's files.
  const char* targets[] = {"tile", "thumbnail", "manifest"};
  int round = 0;
  for (const auto& [kind, replace] : kinds) {
    for (const std::string target : targets) {
      const std::string session = "s" + std::to_string(round++);
      const std::string what = target + " replaced by a " + kind;
      app_.create_session(session, folder());
      Json cache = app_.ok("prepare_session_cache", prepare_args(session));
      // All replacements hit the second photo; tile and thumbnail paths come from the cache
      // answer, and the manifest path is built from the root.
      const Json& photo = cache["photos"][1];
      replace(target == "tile"        ? photo["tiles"][0]["entry"]["path"].get<std::string>()
              : target == "thumbnail" ? photo["thumbnail"]["path"].get<std::string>()
                                      : (root() / session / "manifest.json").string());
      if (target == "manifest") {
        // A special manifest makes the load fail outright with "not a regular file", so no
        // readiness is returned for this target.
        CommandOutcome loaded = app_.call("load_session_cache", load_args(session, root()));
        EXPECT_EQ(loaded.value["code"], "FILESYSTEM_ERROR") << what;
        EXPECT_NE(loaded.value["message"].get<std::string>().find("not a regular file"),
                  std::string::npos)
            << what << ": " << loaded.value.dump();
        continue;
      }
      EXPECT_EQ(verify(app_, session)["code"], "CACHE_INTEGRITY_FAILED") << what;
      // A special tile or thumbnail still lets the load succeed, but the readiness it returns is
      // CACHE_INTEGRITY_FAILED.
      Json loaded = app_.ok("load_session_cache", load_args(session, root()));
      EXPECT_EQ(loaded["readiness"]["code"], "CACHE_INTEGRITY_FAILED") << what;
    }
  }
}

TEST_F(CacheCommands, AManifestPastTheSizeLimitIsNotRead) {
  app_.create_session("s1", folder());
  app_.ok("prepare_session_cache", prepare_args("s1"));
  // A sparse file: its size alone refuses it, nothing is read.
  std::filesystem::resize_file(root() / "s1" / "manifest.json", 257ull * 1024 * 1024);
  CommandOutcome loaded = app_.call("load_session_cache", load_args("s1", root()));
  EXPECT_EQ(loaded.value["code"], "FILESYSTEM_ERROR");
  EXPECT_NE(loaded.value["message"].get<std::string>().find("larger than the limit"),
            std::string::npos)
      << loaded.value.dump();
}

TEST_F(CacheCommands, PreparingRemovesTemporariesThatKilledWritersLeft) {
  // The id of a process that has ended.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(getpid());

  app_.create_session("s1", folder());
  Json cache = app_.ok("prepare_session_cache", prepare_args("s1"));
  // Where a killed preparation wrote; the next one builds there and swaps it in.
  const std::filesystem::path session = root() / ".s1.preparing";
  const std::string key = cache["photos"][0]["photoKey"].get<std::string>();
  const std::filesystem::path photo = session / key;
  const std::filesystem::path gone_photo = session / "photo-no-longer-in-the-folder";
  // These match the temporary form ".name.pid.counter.tmp" with the dead pid, one of them under a
  // photo that is no longer in the folder, so cleanup removes them.
  const std::vector<std::filesystem::path> stale = {
      session / (".manifest.json." + dead + ".4.tmp"),
      photo / (".tile-0-0.jpg." + dead + ".17.tmp"),
      gone_photo / (".thumbnail.jpg." + dead + ".0.tmp"),
  };
  // Each of these misses one condition: a live pid, no leading dot and pid, no counter, or no
  // leading dot, so cleanup must leave it.
  const std::vector<std::filesystem::path> kept = {
      photo / (".thumbnail.jpg." + alive + ".99999.tmp"),  // a writer that is still running
      photo / "notes.tmp",
      photo / (".tile-0-0.jpg." + dead + ".tmp"),  // not the temporary form
      session / ("manifest.json." + dead + ".1.tmp"),
  };
  for (const auto& file : stale) write_bytes(file, "partial");
  for (const auto& file : kept) write_bytes(file, "keep");
  // A directory in the temporary form with a dead pid is not removed; only files are cleaned.
  const std::filesystem::path directory = photo / (".d." + dead + ".1.tmp");
  std::filesystem::create_directories(directory);

  app_.ok("prepare_session_cache", prepare_args("s1"));
  // Maps a staging path to the place it should have after the swap, e.g.
  // .s1.preparing/<key>/notes.tmp to s1/<key>/notes.tmp.
  const auto live = [&](const std::filesystem::path& file) {
    return root() / "s1" / std::filesystem::relative(file, session);
  };
  for (const auto& file : stale) EXPECT_FALSE(std::filesystem::exists(live(file))) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(live(file))) << file;
  EXPECT_TRUE(std::filesystem::is_directory(live(directory)));
  // After the swap no staging directory remains.
  EXPECT_FALSE(std::filesystem::exists(session));
}

TEST_F(CacheCommands, AnEmptyFolderIsPreparedButNotReady) {
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  app_.create_session("s1", folder());
  Json cache = app_.ok("prepare_session_cache", prepare_args("s1"));
  EXPECT_EQ(cache["photos"], Json::array());
  // A manifest with no photos is written and registered, but it does not count as ready.
  EXPECT_EQ(cache["readiness"]["code"], "CACHE_INTEGRITY_FAILED");
  // The stored manifest is compact JSON with sessionId first, so the comparison is on exact bytes.
  EXPECT_EQ(testing::read_bytes(root() / "s1" / "manifest.json"),
            R"({"sessionId":"s1","photos":[]})");
}

TEST_F(CacheCommands, ArgumentsAreReadAtTheirOwnLevel) {
  CommandOutcome wrapped = app_.call(
      "load_session_cache", Json{{"input", {{"sessionId", "s1"}, {"cacheRoot", "/x"}}}}.dump());
  EXPECT_EQ(wrapped.kind, CommandOutcome::Kind::Rejected);
  EXPECT_NE(wrapped.rejection.find("sessionId"), std::string::npos);
}

}  // namespace
}  // namespace kavri
