/*
 * Removes unneeded cache directories from the cache root on a background thread. start() launches
 * the thread; its first sweep applies the AtStart rules and every later sweep, run whenever
 * request_sweep() sets requested_ and wakes it, applies the Later rules. sweep() first lists the
 * directories to delete, then deletes them one at a time, stopping as soon as customer mode is on,
 * the janitor is stopping, or a preparation holds the disk lock. The destructor sets stopping_
 * under the wake mutex, wakes the thread and joins it.
 */
#include "commands/cache_janitor.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "commands/app_state.h"
#include "image_cache/preparation.h"
#include "platform/system.h"

namespace kavri {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// Whether a directory of the cache root is no longer needed.
bool unneeded(const CacheDirName& name, const std::map<std::string, CacheOwner>& owners,
              const CacheRegistry& registry, std::int64_t now, std::int64_t retention_days,
              CacheJanitor::When when) {
  using Kind = CacheDirName::Kind;
  // Directories already replaced or mid-deletion always go, whoever their session is.
  if (name.kind == Kind::Replaced || name.kind == Kind::Deleting) return true;
  auto owner = owners.find(name.session_id);
  if (owner == owners.end()) return true;  // a cache of no session
  // A resumable session's cache, or one registered in this run, is kept under every kind of sweep.
  if (owner->second.resumable || registry.contains(name.session_id)) return false;
  // What a cut-short preparation of a finished or abandoned session left.
  if (name.kind == Kind::Staging) return when == CacheJanitor::When::AtStart;
  const std::optional<std::int64_t>& last = owner->second.last_activity_unix;
  // With 7 retention days the limit is 604800 seconds: a session last active 8 days ago goes, one
  // active 6 days ago stays, and one with no recorded activity is never aged out here.
  return last && now - *last >= retention_days * kSecondsPerDay;
}

}  // namespace

std::int64_t preview_retention_days(AppState& state) {
  const std::optional<std::string> saved = state.store->read_setting(kRetentionSetting);
  if (!saved) return kDefaultRetentionDays;
  std::int64_t days = -1;
  // Text such as "7x" stops early and fails the end check, and "-3" parses but fails the range
  // check; either gives the default.
  const auto [end, error] = std::from_chars(saved->data(), saved->data() + saved->size(), days);
  if (error != std::errc() || end != saved->data() + saved->size() || days < 0 ||
      days > kMaxRetentionDays) {
    return kDefaultRetentionDays;
  }
  return days;
}

CacheJanitor::~CacheJanitor() {
  {
    std::lock_guard lock(wake_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CacheJanitor::start(AppState& state) {
  // Set before the thread exists, so its first wait passes at once and the start sweep runs
  // without a request.
  requested_ = true;
  thread_ = std::thread([this, &state] { run(state); });
}

void CacheJanitor::request_sweep() {
  {
    std::lock_guard lock(wake_mutex_);
    requested_ = true;
  }
  wake_.notify_all();
}

void CacheJanitor::run(AppState& state) {
  run_at_idle_priority();
  When when = When::AtStart;
  for (;;) {
    {
      std::unique_lock lock(wake_mutex_);
      // The predicate also covers a request made before the thread began waiting and spurious
      // wakeups.
      wake_.wait(lock, [this] { return requested_ || stopping_; });
      if (stopping_) return;
      requested_ = false;
    }
    try {
      sweep(state, when);
      // Moves to the Later rules only after a sweep completes, so a failed first sweep is retried
      // with the start rules.
      when = When::Later;
    } catch (const std::exception&) {
      // A store that cannot answer now is asked again at the next sweep.
    }
  }
}

std::vector<std::string> CacheJanitor::sweep(AppState& state, When when) {
  const std::filesystem::path& root = state.paths.cache_dir;
  std::map<std::string, CacheOwner> owners;
  for (CacheOwner& owner : state.store->list_cache_owners()) {
    owners.emplace(owner.session_id, std::move(owner));
  }
  const std::int64_t now = state.clock->now_unix_seconds();
  const std::int64_t days = preview_retention_days(state);

  std::vector<std::filesystem::path> doomed;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(root, error)) {
    std::error_code kind_error;
    if (item.is_symlink(kind_error) || !item.is_directory(kind_error)) continue;
    std::optional<CacheDirName> name = parse_cache_dir_name(item.path().filename().string());
    if (name && unneeded(*name, owners, state.cache_registry, now, days, when)) {
      doomed.push_back(item.path());
    }
  }

  std::vector<std::string> deleted;
  for (const std::filesystem::path& directory : doomed) {
    // Stops rather than skips: the remaining directories are listed again by the next sweep.
    if (customer_mode_ || stopping_) break;
    std::unique_lock disk(disk_, std::try_to_lock);
    if (!disk.owns_lock()) break;  // a preparation uses the disk; the next sweep goes on
    const std::string name = directory.filename().string();
    // Always parses, since only directories whose names parsed were collected above.
    const std::optional<CacheDirName> parsed = parse_cache_dir_name(name);
    // Renamed first, so that a kill mid-way leaves a name that the next sweep finishes.
    const std::filesystem::path deleting = root / deleting_dir_name(parsed->session_id);
    std::filesystem::path target = directory;
    if (directory != deleting) {
      // Clears any leftover of an earlier deletion under the same name so the rename can take it;
      // if the rename fails, the directory is removed where it is.
      remove_tree(deleting);
      std::filesystem::rename(directory, deleting, error);
      if (!error) target = deleting;
    }
    if (remove_tree(target)) deleted.push_back(name);
  }
  return deleted;
}

}  // namespace kavri
