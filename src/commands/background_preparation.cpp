#include "commands/background_preparation.h"

#include <algorithm>
#include <system_error>

#include "base/debug_assert.h"
#include "commands/cache_janitor.h"
#include "platform/system.h"

namespace kavri {

// Passes each ready photo to the gate and to the progress, and the exchange to the gate.
class BackgroundPreparation::Observer final : public PreparationObserver {
 public:
  Observer(BackgroundPreparation& owner, std::string session_id)
      : owner_(owner), session_id_(std::move(session_id)) {}

  void photo_ready(const CacheManifest& photo) override { owner_.photo_ready(session_id_, photo); }
  void photo_failed(const std::string& photo_key, const AppError& error) override {
    owner_.photo_failed(session_id_, photo_key, error);
  }
  void will_render(const std::vector<ScannedPhoto>& photos) override {
    std::vector<std::string> keys;
    keys.reserve(photos.size());
    for (const ScannedPhoto& photo : photos) keys.push_back(photo.photo_key);
    owner_.gate_->withdraw(session_id_, keys);
  }
  void exchange(const std::function<void()>& swap) override {
    owner_.gate_->exchange(session_id_, swap);
    exchanged = true;
  }
  const std::atomic<bool>* cancel() const override { return &owner_.cancel_; }

  bool exchanged = false;

 private:
  BackgroundPreparation& owner_;
  std::string session_id_;
};

BackgroundPreparation::~BackgroundPreparation() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void BackgroundPreparation::start(Job job, EventSink& events) {
  const CacheDirs dirs(job.input.cache_root, job.input.session_id);
  const std::size_t total = job.input.photos.size();
  const Size display = job.input.display;
  launch(dirs, total, display, dirs.staging.filename().string(),
         [this, job = std::move(job), &events]() mutable { run(std::move(job), events); });
}

void BackgroundPreparation::start(Verification job) {
  const CacheDirs dirs(job.cache_root, job.session_id);
  const std::size_t total = job.total;
  launch(dirs, total, std::nullopt, dirs.session_id, [this, job = std::move(job)] { verify(job); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return first_tried_ || !running_; });
}

void BackgroundPreparation::launch(const CacheDirs& dirs, std::size_t total,
                                   std::optional<Size> display, const std::string& served_name,
                                   std::function<void()> body) {
  std::lock_guard lock(mutex_);
  if (running_) throw AppError::cache("CACHE_PREPARATION_RUNNING");
  if (thread_.joinable()) thread_.join();  // ended: only its thread object is left
  // After a run of the same session that ended without its cache, what it made ready is still
  // served (the gate keeps it too), so the customer keeps the photos already seen.
  const bool carried = session_id_ == dirs.session_id && !cache_.has_value();
  if (carried) {
    // Only each photo's latest report is carried, and none of a photo that failed.
    std::erase_if(ready_, [this, at = std::size_t{0}](const CacheManifest& photo) mutable {
      const bool superseded = latest_.at(photo.photo_key) != at++;
      return superseded ||
             std::any_of(failed_.begin(), failed_.end(), [&photo](const FailedPhoto& failed) {
               return failed.photo_key == photo.photo_key;
             });
    });
    latest_.clear();
    for (std::size_t at = 0; at < ready_.size(); ++at) latest_[ready_[at].photo_key] = at;
  } else {
    ready_.clear();
    latest_.clear();
  }
  session_id_ = dirs.session_id;
  running_ = true;
  first_tried_ = false;
  total_ = total;
  display_ = display;
  failed_.clear();
  cache_.reset();
  failure_.reset();
  // Entered before the command answers, so that no request finds the session's files ungated.
  gate_->begin(dirs.root, dirs.session_id, dirs.staging.filename().string(), served_name);
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error& error) {
    running_ = false;
    gate_->end(session_id_);
    throw AppError::cache(error.what());
  }
}

void BackgroundPreparation::run(Job job, EventSink& events) {
  const std::string session_id = job.input.session_id;
  Observer observer(*this, session_id);
  std::optional<SessionCache> cache;
  std::optional<AppError> failure;
  try {
    // No cache is deleted while this one is written.
    std::unique_lock disk = janitor_.hold_disk();
    PreparationResult result = prepare_cache(job.input, events, job.before_rendering, &observer);
    // An incomplete cache is not registered: only its ready photos are served.
    if (result.failed.empty()) {
      cache = SessionCache{session_id, std::move(result.photos), result.readiness};
      registry_.put(*cache);
      if (job.verify_afresh) verify_afresh(*cache);
    }
  } catch (const AppError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = AppError::cache(error.what());
  }
  if (!observer.exchanged) gate_->end(session_id);
  finish(session_id, std::move(cache), std::move(failure));
}

void BackgroundPreparation::verify(const Verification& job) {
  std::optional<SessionCache> cache;
  std::optional<AppError> failure;
  bool exchanged = false;
  try {
    // No cache is deleted while this one is read.
    std::unique_lock disk = janitor_.hold_disk();
    // The photo shown first, from its own small record: the session's record takes far longer
    // to read on a large order.
    const CacheDirs dirs(job.cache_root, job.session_id);
    std::optional<CacheManifest> early;
    if (!job.first_photo_key.empty()) {
      early = read_live_photo(dirs, job.first_photo_key);
      if (early && !photo_matches(*early)) early.reset();  // checked again below, as recorded
      if (early) photo_ready(job.session_id, *early);
    }
    first_tried();
    // The rest is checked while the customer browses: the viewer's steps go first.
    run_at_background_priority();
    std::vector<CacheManifest> photos = job.read_photos();
    auto first = std::find_if(photos.begin(), photos.end(), [&job](const CacheManifest& photo) {
      return photo.photo_key == job.first_photo_key;
    });
    if (first == photos.end()) first = photos.begin();
    std::vector<const CacheManifest*> order;
    for (auto at = first; at != photos.end(); ++at) order.push_back(&*at);
    for (auto at = photos.begin(); at != first; ++at) order.push_back(&*at);
    if (photos.empty()) throw AppError::cache("CACHE_INTEGRITY_FAILED");
    // The display a repair of failed photos must make them for; any photo's record tells it.
    for (const CacheManifest* photo : order) {
      if (std::optional<Size> display = recorded_display(dirs, photo->photo_key)) {
        std::lock_guard lock(mutex_);
        display_ = display;
        break;
      }
    }
    bool whole = true;
    bool early_listed = false;
    for (const CacheManifest* photo : order) {
      if (cancel_) throw AppError::cache("CACHE_PREPARATION_CANCELLED");
      if (early && photo->photo_key == early->photo_key) {
        // Already served as its own record lists it: the session's record must list the same
        // products, and where it names them by other paths (the cache root reached through
        // another link), those must hold them too.
        early_listed = true;
        if (in_live_dir(dirs, *photo) == *early && (*photo == *early || photo_matches(*photo))) {
          // Reported again as the session's record names it, the form the cache is registered in.
          photo_ready(job.session_id, *photo);
          continue;
        }
      } else if (photo_matches(*photo)) {
        photo_ready(job.session_id, *photo);
        continue;
      }
      whole = false;
      photo_failed(job.session_id, photo->photo_key, AppError::cache("CACHE_INTEGRITY_FAILED"));
    }
    if (early && !early_listed) {
      whole = false;
      photo_failed(job.session_id, early->photo_key, AppError::cache("CACHE_INTEGRITY_FAILED"));
    }
    if (whole) {
      cache = SessionCache{job.session_id, std::move(photos), CacheReadiness{true, "CACHE_READY"}};
      registry_.put(*cache);
      // Every file has been read back: from now on they pass as any cache file.
      gate_->exchange(job.session_id, [] {});
      exchanged = true;
      verify_afresh(*cache);
    }
  } catch (const AppError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = AppError::cache(error.what());
  }
  if (!exchanged) gate_->end(job.session_id);
  finish(job.session_id, std::move(cache), std::move(failure));
}

void BackgroundPreparation::verify_afresh(SessionCache& cache) {
  run_at_background_priority();
  verifying_afresh_();
  if (cache.readiness.ready) cache.readiness = registry_.verify(cache.session_id);
}

void BackgroundPreparation::photo_ready(const std::string& session_id, const CacheManifest& photo) {
  gate_->photo_ready(session_id, photo.photo_key);
  std::lock_guard lock(mutex_);
  auto [latest, added] = latest_.try_emplace(photo.photo_key, ready_.size());
  if (!added && ready_[latest->second] == photo) return;
  latest->second = ready_.size();
  ready_.push_back(photo);
}

void BackgroundPreparation::photo_failed(const std::string& session_id,
                                         const std::string& photo_key, const AppError& error) {
  gate_->photo_failed(session_id, photo_key);
  std::lock_guard lock(mutex_);
  failed_.push_back(FailedPhoto{photo_key, error});
}

void BackgroundPreparation::first_tried() {
  std::lock_guard lock(mutex_);
  first_tried_ = true;
  changed_.notify_all();
}

void BackgroundPreparation::finish([[maybe_unused]] const std::string& session_id,
                                   std::optional<SessionCache> cache,
                                   std::optional<AppError> failure) {
  std::lock_guard lock(mutex_);
  KAVRI_DEBUG_ASSERT(running_ && session_id_ == session_id);
  // The page builds the registered cache from the reports: each of its photos is the latest one.
  KAVRI_DEBUG_ASSERT(!cache || std::all_of(cache->photos.begin(), cache->photos.end(),
                                           [this](const CacheManifest& photo) {
                                             auto latest = latest_.find(photo.photo_key);
                                             return latest != latest_.end() &&
                                                    ready_[latest->second] == photo;
                                           }));
  running_ = false;
  cache_ = std::move(cache);
  failure_ = std::move(failure);
  changed_.notify_all();
}

BackgroundPreparation::Progress BackgroundPreparation::progress(const std::string& session_id,
                                                                std::size_t since) const {
  std::lock_guard lock(mutex_);
  if (session_id_.empty() || session_id_ != session_id) {
    throw AppError::cache("CACHE_NOT_PREPARING");
  }
  if (failure_) throw *failure_;
  Progress progress;
  progress.running = running_;
  progress.ready_count = latest_.size();
  progress.total = total_;
  if (since < ready_.size()) progress.photos.assign(ready_.begin() + since, ready_.end());
  progress.failed = failed_;
  if (cache_) progress.readiness = cache_->readiness;
  progress.display = display_;
  return progress;
}

SessionCache BackgroundPreparation::wait(const std::string& session_id) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !running_; });
  if (session_id_ != session_id) throw AppError::cache("CACHE_NOT_PREPARING");
  if (failure_) throw *failure_;
  if (!failed_.empty()) throw failed_.front().error;
  KAVRI_DEBUG_ASSERT(cache_.has_value());
  return *cache_;
}

}  // namespace kavri
