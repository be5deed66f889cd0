#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavri {

struct AppState;

// The device setting that says how long the previews of a finished order stay on disk.
inline constexpr const char* kRetentionSetting = "preview_cache_retention_days";
inline constexpr std::int64_t kDefaultRetentionDays = 7;
inline constexpr std::int64_t kMaxRetentionDays = 365;
// The saved setting, or the default when none is saved or it does not read as a number of days.
std::int64_t preview_retention_days(AppState& state);

// Deletes the preview caches nobody needs any more: those of completed or abandoned sessions
// whose last change is older than the retention setting, those of no session at all, and what
// cut-short preparations left. The cache of a session that can be resumed, or that this run has
// prepared or loaded, is never deleted. Deletion runs on a background thread at idle priority,
// one cache at a time, never while a preparation holds the disk or customer mode is on.
class CacheJanitor {
 public:
  CacheJanitor() = default;
  ~CacheJanitor();
  CacheJanitor(const CacheJanitor&) = delete;
  CacheJanitor& operator=(const CacheJanitor&) = delete;

  // Starts the background thread, which sweeps at once and then whenever asked.
  void start(AppState& state);
  // Asks the background thread for a sweep; nothing when it was never started.
  void request_sweep();
  // Which rules a sweep applies. What a cut-short preparation of a finished or abandoned session
  // left is taken only at start: within a run, "排除此照片后继续" takes its products.
  enum class When { AtStart, Later };
  // One sweep on the calling thread; answers the names of the directories it deleted.
  std::vector<std::string> sweep(AppState& state, When when);

  // Held by a preparation for its whole length: it waits for a deletion in progress, and no
  // deletion starts while it is held.
  [[nodiscard]] std::unique_lock<std::mutex> hold_disk() { return std::unique_lock(disk_); }
  void set_customer_mode(bool on) { customer_mode_ = on; }

 private:
  void run(AppState& state);

  std::mutex disk_;
  std::atomic<bool> customer_mode_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kavri
