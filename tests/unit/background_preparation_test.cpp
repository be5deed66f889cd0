// A cache prepared while the customer already browses: a viewer may read a photo's files only once
// they were read back as recorded, never a file that is still being written or that failed, and a
// kill mid-way leaves what a kill of a preparation on the command thread leaves.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "image_cache/hashing.h"
#include "image_cache/scan.h"
#include "jpeg_fixtures.h"
#include "test_support.h"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using testing::write_jpeg;
using Verdict = PreviewGate::Verdict;

// The bytes behind a gate's answer, or its verdict's name when it opened nothing.
std::string served(const PreviewGate& gate, const fs::path& path) {
  const PreviewGate::Answer answer = gate.open(path);
  switch (answer.verdict) {
    case Verdict::Pass:
      return "pass";
    case Verdict::NotReady:
      return "not ready";
    case Verdict::Failed:
      return "failed";
    case Verdict::Open:
      break;
  }
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(answer.fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(answer.fd);
  return bytes;
}

TEST(PreviewGateTest, ServesOnlyWhatWasReadBack) {
  testing::TempDir dir;
  const CacheDirs dirs(dir.path() / "cache", "s1");
  write_bytes(dirs.staging / "k1" / "screen-preview.jpg", "verified one");
  write_bytes(dirs.staging / "k2" / "screen-preview.jpg", "still written");
  write_bytes(dirs.staging / "k1" / "record.json", "{}");
  write_bytes(dirs.live / "k1" / "screen-preview.jpg", "the old cache");
  PreviewGate gate;
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "pass");

  gate.begin(dirs.root, "s1", dirs.staging.filename().string(), dirs.staging.filename().string());
  gate.photo_ready("s1", "k1");
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case running[] = {
      {dirs.live / "k1" / "screen-preview.jpg", "verified one"},
      {dirs.live / "k2" / "screen-preview.jpg", "not ready"},
      {dirs.live / "k9" / "tile-0-0.jpg", "not ready"},
      // The preparation's own directory is never read directly, ready photo or not.
      {dirs.staging / "k1" / "screen-preview.jpg", "not ready"},
      {dirs.staging / "k2" / "screen-preview.jpg", "not ready"},
      {dirs.live / "k1" / "record.json", "failed"},
      {dirs.live / "k1" / "missing.jpg", "failed"},
      {dirs.live / "k1" / ".screen-preview.jpg.1.0.tmp", "failed"},
      {dirs.live / "manifest.json", "pass"},
      {dirs.root / "s2" / "k1" / "screen-preview.jpg", "pass"},
      {dir.path() / "elsewhere" / "s1" / "k1" / "screen-preview.jpg", "pass"},
  };
  for (const Case& c : running) EXPECT_EQ(served(gate, c.path), c.expected) << c.path;

  // Ended without its cache in place: what was ready stays readable, the rest has failed.
  gate.end("s1");
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "verified one");
  EXPECT_EQ(served(gate, dirs.live / "k2" / "screen-preview.jpg"), "failed");

  // The next run of the session keeps serving what the last one made ready, from where it was,
  // until it withdraws it to make it again; a photo it fails is refused at once.
  gate.begin(dirs.root, "s1", dirs.staging.filename().string(), "s1");
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "verified one");
  EXPECT_EQ(served(gate, dirs.live / "k2" / "screen-preview.jpg"), "not ready");
  gate.photo_ready("s1", "k2");
  EXPECT_EQ(served(gate, dirs.live / "k2" / "screen-preview.jpg"), "failed");  // none in live
  gate.photo_failed("s1", "k2");
  EXPECT_EQ(served(gate, dirs.live / "k2" / "screen-preview.jpg"), "failed");
  gate.withdraw("s1", {"k1"});
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "not ready");
  gate.photo_ready("s1", "k1");
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "the old cache");
  // Its exchange hands the session to the live cache.
  gate.exchange("s1", [] {});
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "pass");
  // A run after a whole cache starts with nothing ready.
  gate.begin(dirs.root, "s1", dirs.staging.filename().string(), dirs.staging.filename().string());
  EXPECT_EQ(served(gate, dirs.live / "k1" / "screen-preview.jpg"), "not ready");
}

class BackgroundPreparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      write_jpeg(folder() / ("IMG_" + std::to_string(i) + ".jpg"),
                 {.width = 700, .height = 400 + 10u * i});
    }
    app_.create_session("s1", folder());
  }
  fs::path folder() const { return app_.dir() / "photos"; }
  fs::path root() const { return app_.dir() / "cache-root"; }
  BackgroundPreparation::Job job(BeforeRendering before = {}) {
    return {PreparationInput{.session_id = "s1",
                             .cache_root = root(),
                             .photos = scan_folder("s1", folder().string(), {}),
                             .display = {320, 240},
                             .related_sessions = {}},
            std::move(before)};
  }
  std::string start_args() const {
    Json input = {{"sessionId", "s1"},
                  {"folderPath", folder().string()},
                  {"cacheRoot", root().string()},
                  {"displayPixels", {{"width", 320}, {"height", 240}}}};
    return Json{{"input", input}}.dump();
  }
  Json progress(std::size_t since = 0) {
    return app_.ok("session_cache_progress", Json{{"sessionId", "s1"}, {"since", since}}.dump());
  }
  // What a page that followed the reports from the start holds: each key's latest record. Once
  // the preparation has ended whole, that is exactly the registered cache, which is never sent.
  static std::map<std::string, Json> reported(const Json& progress) {
    std::map<std::string, Json> latest;
    for (const Json& photo : progress["photos"]) latest[photo["photoKey"]] = photo;
    return latest;
  }
  std::map<std::string, Json> registered() {
    std::map<std::string, Json> photos;
    for (const CacheManifest& photo : app_.state().preparation.wait("s1").photos) {
      photos[photo.photo_key] = to_json(photo);
    }
    return photos;
  }
  const PreviewGate& gate() { return *app_.state().preview_gate; }
  // The first photo's original, undecodable once the folder has been read while its size and
  // time stay the same (a flaky share), and readable again.
  struct FlakyOriginal {
    fs::path path;
    std::string good = read_bytes(path);
    fs::file_time_type written = fs::last_write_time(path);
    void fail() const {
      write_bytes(path, std::string(good.size(), '\0'));
      fs::last_write_time(path, written);
    }
    void mend() const {
      write_bytes(path, good);
      fs::last_write_time(path, written);
    }
  };
  FlakyOriginal flaky_first() const { return FlakyOriginal{folder() / "IMG_1.jpg"}; }

  testing::CommandHarness app_;
  NullEventSink events_;
};

TEST_F(BackgroundPreparationTest, PhotosArriveVerifiedAndTheCacheOnlyWhenWhole) {
  EXPECT_EQ(app_.error_code("session_cache_progress", R"({"sessionId":"s1","since":0})"),
            "PHOTO_CACHE_FAILED");
  EXPECT_TRUE(app_.ok("start_session_cache", start_args()).is_null());
  app_.state().preparation.wait("s1");

  const Json done = progress();
  EXPECT_FALSE(done["running"]);
  EXPECT_EQ(done["readyCount"], 3);
  EXPECT_EQ(done["total"], 3);
  ASSERT_EQ(done["photos"].size(), 3u);
  std::set<std::string> keys;
  for (const Json& photo : done["photos"]) {
    keys.insert(photo["photoKey"].get<std::string>());
    // Paths name the live place, where the viewer will find them once the cache is whole.
    const fs::path preview = photo["screenPreview"]["path"].get<std::string>();
    EXPECT_EQ(preview.parent_path().parent_path(), root() / "s1");
    EXPECT_EQ(read_bytes(preview).size(), photo["screenPreview"]["byteLength"]);
  }
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(progress(2)["photos"].size(), 1u);
  EXPECT_TRUE(progress(5)["photos"].empty());
  // The end answer carries only what the asker has not had, and how the run ended.
  const Json rest = progress(3);
  EXPECT_TRUE(rest["photos"].empty());
  EXPECT_FALSE(rest.contains("cache"));
  EXPECT_EQ(rest["readiness"]["code"], "CACHE_READY");
  EXPECT_EQ(reported(done), registered());
  EXPECT_TRUE(fs::exists(root() / "s1" / "manifest.json"));
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], "CACHE_READY");
  const fs::path preview = done["photos"][0]["screenPreview"]["path"].get<std::string>();
  EXPECT_EQ(gate().open(preview).verdict, Verdict::Pass);
}

TEST_F(BackgroundPreparationTest, NothingIsReadyOrRegisteredBeforeItIsVerified) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> reached;
  app_.state().preparation.start(job([&, released](const std::vector<ScannedPhoto>&) {
                                   reached.set_value();
                                   released.wait();
                                 }),
                                 events_);
  reached.get_future().wait();
  const Json running = progress();
  EXPECT_TRUE(running["running"]);
  EXPECT_EQ(running["readyCount"], 0);
  EXPECT_FALSE(running.contains("readiness"));
  const fs::path key_dir = root() / "s1" / scan_folder("s1", folder().string(), {})[0].photo_key;
  EXPECT_EQ(gate().open(key_dir / "screen-preview.jpg").verdict, Verdict::NotReady);
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"],
            "CACHE_NOT_PREPARED");
  // One writer: a second preparation waits for none, it is refused.
  EXPECT_EQ(app_.error_code("start_session_cache", start_args()), "PHOTO_CACHE_FAILED");
  EXPECT_EQ(app_.error_code("prepare_session_cache", start_args()), "PHOTO_CACHE_FAILED");
  release.set_value();
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
}

// Completion waits for the whole cache read back once more. That reading runs on the
// preparation's thread after the run, so the customer's commands answer meanwhile; the run ends,
// and its end answer carries a readiness, only with that reading's verdict.
TEST_F(BackgroundPreparationTest, CommandsAnswerWhileTheWholeCacheIsVerifiedAfresh) {
  struct Case {
    const char* name;
    bool resume;
    bool damaged;  // a thumbnail changes while the cache is read back
    const char* verdict;
  };
  const Case cases[] = {
      {"preparation", false, false, "CACHE_READY"},
      {"preparation, damaged meanwhile", false, true, "CACHE_INTEGRITY_FAILED"},
      {"resume", true, false, "CACHE_READY"},
      {"resume, damaged meanwhile", true, true, "CACHE_INTEGRITY_FAILED"},
  };
  int hides = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case from a whole cache, made again where the last case damaged it.
    app_.ok("prepare_session_cache", start_args());
    app_.restart();
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    app_.state().preparation.on_verifying_afresh([&reached, released] {
      reached.set_value();
      released.wait();
    });
    const Json root_args = Json{{"sessionId", "s1"}, {"cacheRoot", root().string()}};
    if (c.resume) {
      app_.ok("start_cache_verification", root_args.dump());
    } else {
      app_.ok("start_session_cache", start_args());
    }
    reached.get_future().wait();

    // Still running and without a readiness, so the page offers no completion yet.
    const Json running = progress();
    EXPECT_TRUE(running["running"]);
    EXPECT_FALSE(running.contains("readiness"));
    const std::string hide = Json{
        {"event",
         {{"id", "hide-" + std::to_string(++hides)},
          {"sessionId", "s1"},
          {"sequenceNumber", hides},
          {"eventType", "photo_hidden"},
          {"photoKey", reported(running).begin()->first},
          {"payloadJson", "{}"},
          {"createdAt", "t"}}}}.dump();
    EXPECT_EQ(app_.ok("append_selection_event", hide)["hiddenCount"], 1);
    if (c.damaged) {
      const fs::path thumbnail = reported(running).begin()->second["thumbnail"]["path"];
      std::string bytes = read_bytes(thumbnail);
      bytes.back() = static_cast<char>(bytes.back() ^ 0x55);
      write_bytes(thumbnail, bytes);
    }
    release.set_value();

    EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, c.verdict);
    const Json ended = progress(running["photos"].size());
    EXPECT_FALSE(ended["running"]);
    EXPECT_EQ(ended["readiness"]["code"], c.verdict);
    EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], c.verdict);
  }
}

// The failed photos of a progress answer: key → error code.
std::map<std::string, std::string> failed_photos(const Json& progress) {
  std::map<std::string, std::string> failed;
  for (const Json& photo : progress["failed"]) {
    failed[photo["photoKey"].get<std::string>()] = photo["code"].get<std::string>();
  }
  return failed;
}

TEST_F(BackgroundPreparationTest, AnUnreadableOriginalFailsAloneUntilItIsReadableAgain) {
  const std::vector<ScannedPhoto> photos = scan_folder("s1", folder().string(), {});
  // The photos after the flaky one are made all the same.
  const FlakyOriginal original = flaky_first();
  app_.state().preparation.start(job([&](const std::vector<ScannedPhoto>&) { original.fail(); }),
                                 events_);
  EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
  const Json ended = progress();
  EXPECT_FALSE(ended["running"]);
  EXPECT_FALSE(ended.contains("readiness"));
  EXPECT_EQ(ended["readyCount"], 2);
  EXPECT_EQ(failed_photos(ended),
            (std::map<std::string, std::string>{{photos[0].photo_key, "IMAGE_DECODE_FAILED"}}));
  auto verdict = [&](std::size_t i) {
    const PreviewGate::Answer answer =
        gate().open(root() / "s1" / photos[i].photo_key / "thumbnail.jpg");
    if (answer.fd >= 0) close(answer.fd);
    return answer.verdict;
  };
  EXPECT_EQ(verdict(0), Verdict::Failed);
  EXPECT_EQ(verdict(1), Verdict::Open);
  EXPECT_EQ(verdict(2), Verdict::Open);
  // Nothing incomplete is put in place or registered.
  EXPECT_FALSE(fs::exists(root() / "s1"));
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"],
            "CACHE_NOT_PREPARED");

  // Readable again: the same preparation makes only that photo, the others stay served
  // throughout, and the whole cache is verified, put in place and registered.
  original.mend();
  std::vector<std::string> rendered;
  app_.state().preparation.start(job([&](const std::vector<ScannedPhoto>& to_render) {
                                   for (const ScannedPhoto& photo : to_render) {
                                     rendered.push_back(photo.photo_key);
                                   }
                                   EXPECT_EQ(verdict(1), Verdict::Open);
                                   EXPECT_EQ(verdict(0), Verdict::NotReady);
                                 }),
                                 events_);
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
  EXPECT_EQ(rendered, std::vector<std::string>{photos[0].photo_key});
  const Json whole = progress();
  EXPECT_TRUE(whole["failed"].empty());
  EXPECT_EQ(whole["readyCount"], 3);
  EXPECT_EQ(whole["readiness"]["code"], "CACHE_READY");
  EXPECT_EQ(reported(whole), registered());
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], "CACHE_READY");
  EXPECT_EQ(verdict(0), Verdict::Pass);
}

// Made again for another display after a photo failed: the photos still shown are reported again
// with their new products, so the page's latest records are the registered cache.
TEST_F(BackgroundPreparationTest, APhotoMadeAgainWithOtherProductsIsReportedAgain) {
  const FlakyOriginal original = flaky_first();
  app_.state().preparation.start(job([&](const std::vector<ScannedPhoto>&) { original.fail(); }),
                                 events_);
  EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
  const std::size_t before = progress()["photos"].size();
  original.mend();
  BackgroundPreparation::Job larger = job();
  larger.input.display = {640, 480};
  app_.state().preparation.start(std::move(larger), events_);
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
  const Json whole = progress();
  EXPECT_EQ(whole["readyCount"], 3);
  EXPECT_EQ(whole["photos"].size(), before + 3);
  EXPECT_EQ(reported(whole), registered());
  EXPECT_EQ(reported(progress(before)), registered());
}

TEST_F(BackgroundPreparationTest, APhotoChangedOnDiskFailsAlone) {
  const std::vector<ScannedPhoto> photos = scan_folder("s1", folder().string(), {});
  app_.state().preparation.start(job([&](const std::vector<ScannedPhoto>&) {
                                   std::ofstream(folder() / "IMG_2.jpg", std::ios::app) << "x";
                                 }),
                                 events_);
  EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
  const Json ended = progress();
  EXPECT_EQ(failed_photos(ended),
            (std::map<std::string, std::string>{{photos[1].photo_key, "FILESYSTEM_ERROR"}}));
  EXPECT_EQ(ended["readyCount"], 2);
}

// A resume reads the cache on disk back photo by photo while the customer already browses.
class CacheVerificationTest : public BackgroundPreparationTest {
 protected:
  void SetUp() override {
    BackgroundPreparationTest::SetUp();
    cache_ = app_.ok("prepare_session_cache", start_args());
    app_.restart();  // a new run: nothing registered, nothing verified
  }
  fs::path file(std::size_t photo) const {
    return cache_["photos"][photo]["thumbnail"]["path"].get<std::string>();
  }
  PreviewGate::Verdict verdict(std::size_t photo) {
    const PreviewGate::Answer answer = gate().open(file(photo));
    if (answer.fd >= 0) close(answer.fd);
    return answer.verdict;
  }
  std::string key(std::size_t photo) const {
    return cache_["photos"][photo]["photoKey"].get<std::string>();
  }
  std::string verify_args() const {
    return Json{{"sessionId", "s1"}, {"cacheRoot", root().string()}}.dump();
  }

  Json cache_;
};

TEST_F(CacheVerificationTest, NothingIsServedBeforeItsOwnCheck) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> reached;
  const std::vector<CacheManifest> photos =
      decode_manifest(read_bytes(root() / "s1" / "manifest.json")).photos;
  app_.state().preparation.start(BackgroundPreparation::Verification{
      .session_id = "s1",
      .cache_root = root(),
      .total = 3,
      .read_photos =
          [&, released] {
            reached.set_value();
            released.wait();
            return photos;
          },
      .first_photo_key = key(1),
  });
  reached.get_future().wait();
  // Only the viewer's photo, checked from its own record before the session's record is read.
  const Json running = progress();
  EXPECT_TRUE(running["running"]);
  EXPECT_EQ(running["readyCount"], 1);
  EXPECT_EQ(running["total"], 3);
  ASSERT_EQ(running["photos"].size(), 1u);
  EXPECT_EQ(running["photos"][0], cache_["photos"][1]);
  EXPECT_EQ(verdict(0), Verdict::NotReady);
  EXPECT_EQ(verdict(1), Verdict::Open);
  EXPECT_EQ(verdict(2), Verdict::NotReady);
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"],
            "CACHE_NOT_PREPARED");
  EXPECT_EQ(app_.error_code("start_cache_verification", verify_args()), "PHOTO_CACHE_FAILED");
  release.set_value();
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");

  // Checked from the viewer's place on, then the photos before it; registered in catalog order.
  const Json done = progress();
  ASSERT_EQ(done["photos"].size(), 3u);
  EXPECT_EQ(done["photos"][0]["photoKey"], key(1));
  EXPECT_EQ(done["photos"][1]["photoKey"], key(2));
  EXPECT_EQ(done["photos"][2]["photoKey"], key(0));
  EXPECT_EQ(done["readiness"]["code"], "CACHE_READY");
  EXPECT_EQ(reported(done), registered());
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], "CACHE_READY");
  EXPECT_EQ(verdict(0), Verdict::Pass);
}

TEST_F(CacheVerificationTest, ATamperedProductFailsAloneAndIsMadeAgainFromItsOriginal) {
  // Same length, other bytes: only the hash tells.
  std::string bytes = read_bytes(file(1));
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  write_bytes(file(1), bytes);
  app_.call("start_cache_verification", verify_args());
  EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
  const Json ended = progress();
  EXPECT_FALSE(ended["running"]);
  EXPECT_EQ(failed_photos(ended),
            (std::map<std::string, std::string>{{key(1), "PHOTO_CACHE_FAILED"}}));
  EXPECT_EQ(ended["failed"][0]["message"], "photo cache failed: CACHE_INTEGRITY_FAILED");
  EXPECT_EQ(ended["readyCount"], 2);
  EXPECT_EQ(verdict(0), Verdict::Open);
  EXPECT_EQ(verdict(1), Verdict::Failed);
  EXPECT_EQ(verdict(2), Verdict::Open);
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"],
            "CACHE_NOT_PREPARED");
  // The display the cache was made for, whatever size the window asking has now.
  const Json display = ended["displayPixels"];
  EXPECT_EQ(display, (Json{{"width", 320}, {"height", 240}}));

  // Staff regenerate for that display: only the failed photo is made again, from its original;
  // the others are served from the old place until the whole is exchanged, verified and
  // registered.
  std::vector<std::string> rendered;
  app_.state().preparation.start(
      {PreparationInput{.session_id = "s1",
                        .cache_root = root(),
                        .photos = scan_folder("s1", folder().string(), {}),
                        .display = {display.value("width", 0u), display.value("height", 0u)},
                        .related_sessions = {}},
       [&](const std::vector<ScannedPhoto>& to_render) {
         for (const ScannedPhoto& photo : to_render) rendered.push_back(photo.photo_key);
         EXPECT_EQ(verdict(0), Verdict::Open);
         EXPECT_EQ(verdict(1), Verdict::NotReady);
       }},
      events_);
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
  EXPECT_EQ(rendered, std::vector<std::string>{key(1)});
  EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"], "CACHE_READY");
  EXPECT_EQ(verdict(1), Verdict::Pass);
  EXPECT_NE(read_bytes(file(1)), bytes);
  EXPECT_EQ(app_.ok("load_session_cache", verify_args())["readiness"]["code"], "CACHE_READY");
}

// Told from the first photo record that names it; a resume without any still passes, untold.
TEST_F(CacheVerificationTest, TellsTheDisplayThePhotosRecordsWereMadeFor) {
  struct Case {
    const char* name;
    std::vector<std::size_t> records_lost;
    std::optional<Json> display;
  };
  const Json made_for = {{"width", 320}, {"height", 240}};
  const Case cases[] = {
      {"every record", {}, made_for},
      {"the first record lost", {0}, made_for},
      {"every record lost", {0, 1, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t photo : c.records_lost) {
      write_bytes(file(photo).parent_path() / "record.json", R"({"displayWidth":-1})");
    }
    app_.ok("start_cache_verification",
            Json{{"sessionId", "s1"}, {"cacheRoot", root().string()}, {"firstPhotoKey", key(0)}}
                .dump());
    EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
    const Json ended = progress();
    EXPECT_EQ(
        ended.contains("displayPixels") ? std::optional(ended["displayPixels"]) : std::nullopt,
        c.display);
  }
}

TEST_F(CacheVerificationTest, AnIncompleteOrMissingRecordFailsBeforeAnyPhoto) {
  struct Case {
    std::function<void()> damage;
    std::string code;
  };
  const fs::path manifest = root() / "s1" / "manifest.json";
  const Case cases[] = {
      {[&] {
         Json other = Json::parse(read_bytes(manifest));
         other["photos"].erase(1);
         write_bytes(manifest, other.dump());
       },
       "PHOTO_CACHE_FAILED"},
      {[&] { fs::remove(manifest); }, "FILESYSTEM_ERROR"},
  };
  for (const Case& c : cases) {
    c.damage();
    // The record may have failed before the command answers: it then answers the failure.
    app_.call("start_cache_verification", verify_args());
    EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
    // A record that cannot be read fails the whole run.
    EXPECT_EQ(app_.error_code("session_cache_progress", R"({"sessionId":"s1","since":0})"), c.code);
    EXPECT_EQ(verdict(0), Verdict::Failed);
  }
}

// The viewer's photo is checked from its own record before the session's record is read, and
// shown at once when it passes; the session's record still decides, before the cache is whole.
TEST_F(CacheVerificationTest, TheFirstPhotoFromItsOwnRecordIsHeldToTheSessionRecord) {
  const fs::path record = file(1).parent_path() / "record.json";
  auto edit_record = [&](const std::function<void(Json&)>& change) {
    Json json = Json::parse(read_bytes(record));
    change(json["photos"][0]);
    write_bytes(record, json.dump());
  };
  auto change_thumbnail = [&] {
    std::string bytes = read_bytes(file(1));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    write_bytes(file(1), bytes);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool shown_at_start;  // in the command's own answer
    bool whole;           // the verification ends with the cache registered
  };
  const Case cases[] = {
      {"as made", [] {}, true, true},
      {"a product changed", change_thumbnail, false, false},
      {"a product and its own record changed alike",
       [&] {
         change_thumbnail();
         const CacheEntry fresh = hash_cache_file(file(1), fs::file_size(file(1)));
         edit_record([&](Json& photo) { photo["thumbnail"]["blake3"] = fresh.blake3; });
       },
       true, false},
      {"its own record tells another size",
       [&] { edit_record([](Json& photo) { photo["sourceWidth"] = 1; }); }, true, false},
      // The session's record decides alone when the photo's own record cannot tell.
      {"its own record missing", [&] { fs::remove(record); }, false, true},
      {"its own record torn", [&] { write_bytes(record, "{\"photos\":["); }, false, true},
      // A cache root reached through another link: the same files by other paths.
      {"the session's record through a link",
       [&] {
         const fs::path manifest = root() / "s1" / "manifest.json";
         std::string text = read_bytes(manifest);
         const std::string from = root().string() + "/";
         const std::string to = (app_.dir() / "linked-root").string() + "/";
         for (std::size_t at = text.find(from); at != std::string::npos;
              at = text.find(from, at + to.size())) {
           text.replace(at, from.size(), to);
         }
         write_bytes(manifest, text);
       },
       true, true},
      {"the record of another photo",
       [&] {
         fs::copy_file(file(0).parent_path() / "record.json", record,
                       fs::copy_options::overwrite_existing);
       },
       false, true},
  };
  fs::create_directory_symlink(root(), app_.dir() / "linked-root");
  const fs::path kept = app_.dir() / "kept-cache";
  fs::copy(root() / "s1", kept, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root() / "s1");
    fs::copy(kept, root() / "s1", fs::copy_options::recursive);
    app_.restart();
    c.damage();
    // The session's record is read only once the first photo's own has been looked at.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    app_.state().preparation.start(BackgroundPreparation::Verification{
        .session_id = "s1",
        .cache_root = root(),
        .total = 3,
        .read_photos =
            [this, released] {
              released.wait();
              return decode_manifest(read_bytes(root() / "s1" / "manifest.json")).photos;
            },
        .first_photo_key = key(1),
    });
    const Json started = progress();
    EXPECT_EQ(started["readyCount"], c.shown_at_start ? 1 : 0);
    EXPECT_EQ(verdict(1), c.shown_at_start ? Verdict::Open : Verdict::NotReady);
    release.set_value();
    if (c.whole) {
      EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
      // Shown first from its own record; the page ends up with the record the cache is
      // registered in, paths included.
      EXPECT_EQ(progress()["photos"][0]["photoKey"], key(1));
      EXPECT_EQ(progress()["photos"][0], cache_["photos"][1]);
      EXPECT_EQ(reported(progress()), registered());
      EXPECT_EQ(verdict(1), Verdict::Pass);
    } else {
      // It fails alone, withdrawn from the viewer even when it was shown; nothing is registered.
      EXPECT_THROW(app_.state().preparation.wait("s1"), AppError);
      EXPECT_EQ(failed_photos(progress()),
                (std::map<std::string, std::string>{{key(1), "PHOTO_CACHE_FAILED"}}));
      EXPECT_EQ(app_.ok("verify_cache_manifest", R"({"sessionId":"s1"})")["code"],
                "CACHE_NOT_PREPARED");
      EXPECT_EQ(verdict(0), Verdict::Open);
      EXPECT_EQ(verdict(1), Verdict::Failed);
    }
  }
}

// The command answers the progress from the start, the viewer's photo first in it.
TEST_F(CacheVerificationTest, TheStartAnswersWithTheFirstPhoto) {
  Json args = Json::parse(verify_args());
  args["firstPhotoKey"] = key(2);
  const Json answer = app_.ok("start_cache_verification", args.dump());
  EXPECT_EQ(answer["sessionId"], "s1");
  EXPECT_EQ(answer["total"], 3);
  ASSERT_FALSE(answer["photos"].empty());
  EXPECT_EQ(answer["photos"][0], cache_["photos"][2]);
  EXPECT_EQ(app_.state().preparation.wait("s1").readiness.code, "CACHE_READY");
}

// Tells the parent through a pipe once the first photo is done, and holds the worker that reports
// it, so that the preparation cannot end before the kill.
class FirstPhotoSignal final : public EventSink {
 public:
  explicit FirstPhotoSignal(int fd) : fd_(fd) {}
  void emit(const std::string& name, const Json&) override {
    if (name != "cache://progress") return;
    [[maybe_unused]] ssize_t written = write(fd_, "x", 1);
    pause();
  }

 private:
  int fd_;
};

TEST_F(BackgroundPreparationTest, AKillMidWayLeavesAResumableStagingDirectory) {
  for (int i = 4; i <= 12; ++i) {
    write_jpeg(folder() / ("IMG_" + std::to_string(i) + ".jpg"), {.width = 1600, .height = 1200});
  }
  app_.restart();
  app_.create_session("s2", folder());
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process of its own: its own store connection, nothing of the parent's closed.
    close(pipe_fds[0]);
    AppState state;
    state.paths = app_.state().paths;
    state.store = Store::open(state.paths.data_dir);
    FirstPhotoSignal signal(pipe_fds[1]);
    CommandContext context{state, signal, nullptr};
    Json input = Json::parse(start_args());
    input["input"]["sessionId"] = "s2";
    make_dispatcher().dispatch(context, "start_session_cache", input);
    pause();
    _exit(0);
  }
  close(pipe_fds[1]);
  char byte = 0;
  ASSERT_EQ(read(pipe_fds[0], &byte, 1), 1);
  close(pipe_fds[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);

  // As after a kill of any preparation: no cache to load, the products to take up again.
  EXPECT_FALSE(fs::exists(root() / "s2" / "manifest.json"));
  EXPECT_TRUE(fs::exists(root() / ".s2.preparing"));
  app_.restart();
  EXPECT_EQ(app_.error_code("load_session_cache",
                            Json{{"sessionId", "s2"}, {"cacheRoot", root().string()}}.dump()),
            "FILESYSTEM_ERROR");
  Json input = Json::parse(start_args());
  input["input"]["sessionId"] = "s2";
  const Json cache = app_.ok("prepare_session_cache", input.dump());
  EXPECT_EQ(cache["readiness"]["code"], "CACHE_READY");
  EXPECT_EQ(cache["photos"].size(), 12u);
}

}  // namespace
}  // namespace kavri
