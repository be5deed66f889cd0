#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "commands/preview_gate.h"
#include "image_cache/manifest.h"
#include "image_cache/preparation.h"
#include "platform/event_sink.h"

namespace kavri {

class CacheJanitor;

// A session's cache prepared on a thread of its own, so that customer mode may begin while the
// rest is made. One preparation at a time: its thread is the one writer of the session's cache
// directories, of the gate's entry for it and of the progress read here. The cache is registered
// only once it is complete and verified, exactly as a preparation on the command thread does.
class BackgroundPreparation {
 public:
  struct Job {
    PreparationInput input;
    BeforeRendering before_rendering;
    // Whether the whole cache, once registered, is read back once more here before the run
    // ends (what completion waits for), rather than by a later command.
    bool verify_afresh = false;
  };
  // A cache already on disk, read back photo by photo before any of its files is served (a
  // resume): the same progress and gate as a preparation, and the same registration once whole,
  // then verified afresh as a job that asks for it.
  struct Verification {
    std::string session_id;
    std::filesystem::path cache_root;
    std::size_t total = 0;
    // Reads the cache's record on the verifying thread: its photos in catalog order, each photo
    // of the session among them; throws when the record is missing, foreign or incomplete.
    std::function<std::vector<CacheManifest>()> read_photos;
    // Verified first, then the photos after it and those before it, in catalog order. It is
    // checked from its own record before the session's record is read, so it may be shown at
    // once; the session's record must then list it exactly so, or it fails.
    std::string first_photo_key;
  };
  // A photo that failed alone, and why: its original is at fault, or its products are not as
  // recorded (Cache "CACHE_INTEGRITY_FAILED").
  struct FailedPhoto {
    std::string photo_key;
    AppError error;
  };
  // What the page may learn while the preparation runs, and how it ended. The registered cache
  // itself is never answered: its photos are exactly the latest record reported for each key, so
  // the page that followed the reports from the start holds it already.
  struct Progress {
    bool running = false;
    std::size_t ready_count = 0;  // photos made ready so far, the ones below included
    std::size_t total = 0;
    // The reports from the asked place on, in ready order; a photo made again with other
    // products is reported again, and its later record is the one that counts.
    std::vector<CacheManifest> photos;
    std::vector<FailedPhoto> failed;  // every photo failed so far, in the order they failed
    // Once ended whole: the registered cache's, or the verdict of its verification afresh.
    std::optional<CacheReadiness> readiness;
    // The display the session's products are made for: a preparation's own; for a verification,
    // the one their records name, once read. A repair made for it takes every photo still whole.
    std::optional<Size> display;
  };

  BackgroundPreparation(CacheRegistry& registry, CacheJanitor& janitor,
                        std::shared_ptr<PreviewGate> gate)
      : registry_(registry), janitor_(janitor), gate_(std::move(gate)) {}
  // Stops a running preparation (what it leaves is what a kill leaves) and waits for it.
  ~BackgroundPreparation();
  BackgroundPreparation(const BackgroundPreparation&) = delete;
  BackgroundPreparation& operator=(const BackgroundPreparation&) = delete;

  // Starts preparing; `events` must outlive the preparation. Throws Cache
  // "CACHE_PREPARATION_RUNNING" while a preparation runs. A photo that fails does so alone: the
  // rest is made, and the cache is neither put in place nor registered. After such a run of the
  // same session, its ready photos stay ready (and in the progress) while this one takes them
  // back and makes the failed ones again.
  void start(Job job, EventSink& events);
  // Starts verifying; the same refusal while a preparation runs. A photo that fails its check
  // is never served, and the others are checked on; the cache is registered only when all pass.
  // Returns once the first photo's own record has been tried, so that the progress read next
  // holds that photo when it passed.
  void start(Verification job);
  // The progress of the session's latest preparation, its ready photos from `since` on. Throws
  // that preparation's failure once it has failed as a whole, and Cache "CACHE_NOT_PREPARING"
  // when this run has started none for the session.
  Progress progress(const std::string& session_id, std::size_t since) const;
  // Waits for the session's preparation to end; answers its cache or throws its failure (that of
  // the first photo to fail, when photos failed alone).
  SessionCache wait(const std::string& session_id);
  // Called on the preparation's thread as the whole cache's verification afresh begins; set
  // before a start, in tests.
  void on_verifying_afresh(std::function<void()> hook) { verifying_afresh_ = std::move(hook); }

 private:
  class Observer;
  // Enters the session into the progress and the gate (files served from `served_name` once
  // verified) and runs `body` on the thread.
  void launch(const CacheDirs& dirs, std::size_t total, std::optional<Size> display,
              const std::string& served_name, std::function<void()> body);
  void run(Job job, EventSink& events);
  void verify(const Verification& job);
  void finish(const std::string& session_id, std::optional<SessionCache> cache,
              std::optional<AppError> failure);
  // Called from the preparation's threads.
  void photo_ready(const std::string& session_id, const CacheManifest& photo);
  void photo_failed(const std::string& session_id, const std::string& photo_key,
                    const AppError& error);
  void first_tried();
  // Reads the whole registered cache back as "verify_cache_manifest" does, on this thread at a
  // lowered priority so that the customer's commands keep answering; its verdict becomes the
  // run's (the registered entry stays as it is).
  void verify_afresh(SessionCache& cache);

  CacheRegistry& registry_;
  CacheJanitor& janitor_;
  std::shared_ptr<PreviewGate> gate_;
  std::atomic<bool> cancel_{false};
  std::function<void()> verifying_afresh_ = [] {};

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // the first photo tried, or the run ended
  std::string session_id_;
  bool running_ = false;
  bool first_tried_ = false;
  std::size_t total_ = 0;
  std::optional<Size> display_;
  std::vector<CacheManifest> ready_;                        // the reports, in order
  std::map<std::string, std::size_t, std::less<>> latest_;  // each key's latest report in ready_
  std::vector<FailedPhoto> failed_;
  std::optional<SessionCache> cache_;
  std::optional<AppError> failure_;
  std::thread thread_;
};

}  // namespace kavri
