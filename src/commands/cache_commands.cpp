// The photo catalog and preview cache commands: scan, prepare, verify and load.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/app_error.h"
#include "base/regular_file.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "image_cache/manifest.h"
#include "image_cache/preparation.h"
#include "image_cache/products.h"
#include "image_cache/render.h"
#include "image_cache/scan.h"
#include "platform/atomic_write.h"

namespace kavri {
namespace {

constexpr const char* kManifestName = "manifest.json";
// Room the store and the system keep on the cache's disk once the previews are written.
constexpr std::uint64_t kDiskReserveBytes = 512ull * 1024 * 1024;
// Sessions of the same folder whose products a preparation may take, newest first.
constexpr std::size_t kMaxRelatedSessions = 20;

// The session's photos as the folder holds them, in catalog order. Every photo of the session
// must be there under its own key (same relative path, size and modification time), or the
// folder is not the session's; files added to the folder since are not the session's photos.
std::vector<ScannedPhoto> session_photos(Store& store, const std::string& session_id,
                                         std::vector<ScannedPhoto> scanned) {
  const LocalSessionSnapshot snapshot = store.read_snapshot(session_id);
  std::set<std::string, std::less<>> wanted;
  for (const SnapshotPhoto& photo : snapshot.photos) wanted.insert(photo.photo_key);
  std::vector<ScannedPhoto> photos;
  for (ScannedPhoto& photo : scanned) {
    if (wanted.contains(photo.photo_key)) photos.push_back(std::move(photo));
  }
  if (photos.size() != wanted.size()) throw AppError::cache("CACHE_CATALOG_MISMATCH");
  return photos;
}

std::vector<std::string> related_sessions(Store& store, const std::string& session_id,
                                          const std::string& folder_path) {
  std::vector<std::string> related;
  for (const CacheOwner& owner : store.list_cache_owners()) {
    if (owner.session_id != session_id && owner.folder_path == folder_path &&
        related.size() < kMaxRelatedSessions) {
      related.push_back(owner.session_id);
    }
  }
  return related;
}

// Refuses a preparation whose products would not fit on the cache's disk.
void check_disk_space(AppState& state, const std::filesystem::path& root,
                      const std::vector<ScannedPhoto>& to_render, std::uint64_t manifest_bytes) {
  std::uint64_t free = 0;
  if (state.disk_free(root, free) != 0) return;  // unknown: the writes will tell
  const std::uint64_t needed = estimate_product_bytes(to_render) + manifest_bytes;
  if (needed + kDiskReserveBytes > free) {
    throw AppError::cache("CACHE_DISK_SPACE_INSUFFICIENT: needed " + std::to_string(needed) +
                          " bytes, free " + std::to_string(free) + " bytes");
  }
}

// Starts the session's preparation on its own thread. The photos are scanned and checked here,
// so that a wrong folder fails the command itself.
void start_session_cache(CommandContext& context, const std::string& session_id,
                         const std::string& folder_path, const std::string& cache_root,
                         Size display, const std::vector<std::string>& excluded_paths,
                         bool verify_afresh) {
  validate_session_id(session_id);
  AppState& state = context.state;
  Store& store = *state.store;
  PreparationInput input{
      .session_id = session_id,
      .cache_root = cache_root,
      .photos =
          session_photos(store, session_id, scan_folder(session_id, folder_path, excluded_paths)),
      .display = display,
      .related_sessions = related_sessions(store, session_id, folder_path),
  };
  // Refused before anything is rendered, rather than written and then unreadable.
  const std::uint64_t manifest_bytes =
      estimate_manifest_bytes(input.photos, CacheDirs(cache_root, session_id).live);
  if (manifest_bytes > kMaxManifestBytes) throw AppError::cache("CACHE_MANIFEST_TOO_LARGE");
  if (display.width == 0 || display.height == 0) throw AppError::cache("DISPLAY_SIZE_INVALID");

  auto before_rendering = [&state, root = std::filesystem::path(cache_root),
                           manifest_bytes](const std::vector<ScannedPhoto>& to_render) {
    check_disk_space(state, root, to_render, manifest_bytes);
  };
  state.preparation.start({std::move(input), before_rendering, verify_afresh}, context.events);
}

// Reads a preparation's input record and starts it; answers the session id.
std::string start_from_args(CommandContext& context, const char* command, Json& args,
                            bool verify_afresh) {
  ArgReader input = ArgReader(command, args).record("input");
  const std::string session_id = input.string("sessionId");
  const std::string folder_path = input.path("folderPath");
  const std::string cache_root = input.path("cacheRoot");
  ArgReader display = input.record("displayPixels");
  const Size size{display.uint32("width"), display.uint32("height")};
  const std::vector<std::string> excluded_paths = input.optional_paths("excludedPaths");
  start_session_cache(context, session_id, folder_path, cache_root, size, excluded_paths,
                      verify_afresh);
  return session_id;
}

Json progress_json(const std::string& session_id, const BackgroundPreparation::Progress& progress) {
  Json answer = Json::object();
  answer["sessionId"] = session_id;
  answer["running"] = progress.running;
  answer["readyCount"] = progress.ready_count;
  answer["total"] = progress.total;
  Json photos = Json::array();
  for (const CacheManifest& photo : progress.photos) photos.push_back(to_json(photo));
  answer["photos"] = std::move(photos);
  Json failed = Json::array();
  for (const BackgroundPreparation::FailedPhoto& photo : progress.failed) {
    Json entry = photo.error.envelope();
    entry["photoKey"] = photo.photo_key;
    failed.push_back(std::move(entry));
  }
  answer["failed"] = std::move(failed);
  if (progress.readiness) answer["readiness"] = to_json(*progress.readiness);
  if (progress.display) {
    answer["displayPixels"] = {{"width", progress.display->width},
                               {"height", progress.display->height}};
  }
  return answer;
}

// Whether the cache holds a record of every photo of the session.
bool covers_session(const std::vector<CacheManifest>& photos,
                    const LocalSessionSnapshot& snapshot) {
  std::set<std::string, std::less<>> cached;
  for (const CacheManifest& photo : photos) cached.insert(photo.photo_key);
  for (const SnapshotPhoto& photo : snapshot.photos) {
    if (!cached.contains(photo.photo_key)) return false;
  }
  return true;
}

// The bytes of the files below `root`, each file once however many names it has.
std::uint64_t cache_bytes(const std::filesystem::path& root) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::uint64_t total = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat metadata;
    if (lstat(it->path().c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) continue;
    if (seen.emplace(metadata.st_dev, metadata.st_ino).second) {
      total += static_cast<std::uint64_t>(metadata.st_size);
    }
  }
  return total;
}

// The cache record on disk of the session's photos, before any of its files is checked.
std::vector<CacheManifest> read_cache_record(const std::string& session_id,
                                             const std::string& cache_root) {
  const std::filesystem::path path = std::filesystem::path(cache_root) / session_id / kManifestName;
  std::vector<char> buffer;
  std::string_view text;
  try {
    text = read_regular_file(path, kMaxManifestBytes, buffer);
  } catch (const AppError& error) {
    throw AppError::io(path.string() + ": " + error.detail());
  }
  StoredSessionCacheManifest stored = decode_manifest(text);
  if (stored.session_id != session_id) throw AppError::cache("CACHE_SESSION_MISMATCH");
  return std::move(stored.photos);
}

SessionCache load_session_cache(CommandContext& context, const std::string& session_id,
                                const std::string& cache_root) {
  validate_session_id(session_id);
  std::vector<CacheManifest> photos = read_cache_record(session_id, cache_root);
  // A cache that lacks a photo of the session would end the customer's browsing early.
  const bool complete = covers_session(photos, context.state.store->read_snapshot(session_id));
  CacheReadiness readiness =
      complete ? verify_session_photos(photos) : CacheReadiness{false, "CACHE_INTEGRITY_FAILED"};
  SessionCache cache{session_id, std::move(photos), readiness};
  context.state.cache_registry.put(cache);
  return cache;
}

// Starts reading the session's cache back photo by photo on the preparation's thread; the page
// follows it as a preparation, and the cache is registered once every photo has passed. Answers
// once the first photo has been tried from its own record.
void start_cache_verification(CommandContext& context, const std::string& session_id,
                              const std::string& cache_root, std::string first_photo_key) {
  validate_session_id(session_id);
  LocalSessionSnapshot snapshot = context.state.store->read_snapshot(session_id);
  const std::size_t total = snapshot.photos.size();
  auto read_photos = [session_id, cache_root, snapshot = std::move(snapshot)] {
    std::vector<CacheManifest> photos = read_cache_record(session_id, cache_root);
    if (!covers_session(photos, snapshot)) throw AppError::cache("CACHE_INTEGRITY_FAILED");
    return photos;
  };
  context.state.preparation.start(BackgroundPreparation::Verification{
      .session_id = session_id,
      .cache_root = cache_root,
      .total = total,
      .read_photos = std::move(read_photos),
      .first_photo_key = std::move(first_photo_key),
  });
}

}  // namespace

std::shared_ptr<const PreviewGate> preview_gate_of(const AppState& state) {
  return state.preview_gate;
}

void register_cache_commands(Dispatcher& dispatcher) {
  dispatcher.add("scan_photo_folder", [](CommandContext&, Json& args) {
    ArgReader input = ArgReader("scan_photo_folder", args).record("input");
    const std::string session_id = input.string("sessionId");
    const std::string folder_path = input.path("folderPath");
    const std::vector<std::string> excluded_paths = input.optional_paths("excludedPaths");
    Json photos = Json::array();
    for (const ScannedPhoto& photo : scan_folder(session_id, folder_path, excluded_paths)) {
      photos.push_back(to_json(photo));
    }
    return photos;
  });

  dispatcher.add("prepare_session_cache", [](CommandContext& context, Json& args) {
    // The page verifies the answered cache itself, with "verify_cache_manifest".
    const std::string session_id =
        start_from_args(context, "prepare_session_cache", args, /*verify_afresh=*/false);
    return to_json(context.state.preparation.wait(session_id));
  });

  // The same preparation, answered as soon as it has started: the page follows it with
  // "session_cache_progress" and may show each photo once it is ready. Its end answer's readiness
  // is that of the whole cache verified afresh, so no command need wait on that reading.
  dispatcher.add("start_session_cache", [](CommandContext& context, Json& args) {
    start_from_args(context, "start_session_cache", args, /*verify_afresh=*/true);
    return Json(nullptr);
  });

  dispatcher.add("session_cache_progress", [](CommandContext& context, Json& args) {
    ArgReader reader("session_cache_progress", args);
    const std::string session_id = reader.string("sessionId");
    const std::int64_t since = reader.int64("since");
    if (since < 0) throw AppError::cache("CACHE_PROGRESS_SINCE_INVALID");
    return progress_json(session_id, context.state.preparation.progress(
                                         session_id, static_cast<std::size_t>(since)));
  });

  dispatcher.add("verify_cache_manifest", [](CommandContext& context, Json& args) {
    ArgReader reader("verify_cache_manifest", args);
    return to_json(context.state.cache_registry.verify(reader.string("sessionId")));
  });

  dispatcher.add("load_session_cache", [](CommandContext& context, Json& args) {
    ArgReader reader("load_session_cache", args);
    const std::string session_id = reader.string("sessionId");
    const std::string cache_root = reader.path("cacheRoot");
    return to_json(load_session_cache(context, session_id, cache_root));
  });

  // A resume that need not wait for its whole cache: answered with the progress from the start
  // (the first photo in it when its own record passed), followed with "session_cache_progress"
  // as a preparation.
  dispatcher.add("start_cache_verification", [](CommandContext& context, Json& args) {
    ArgReader reader("start_cache_verification", args);
    const std::string session_id = reader.string("sessionId");
    const std::string cache_root = reader.path("cacheRoot");
    std::string first = reader.optional_string("firstPhotoKey").value_or("");
    start_cache_verification(context, session_id, cache_root, std::move(first));
    return progress_json(session_id, context.state.preparation.progress(session_id, 0));
  });

  // The setup screen's disk line. The setup screen shows only when no customer is at the kiosk,
  // so this is also when the caches nobody needs are deleted.
  dispatcher.add("load_preview_cache_status", [](CommandContext& context, Json& args) {
    ArgReader reader("load_preview_cache_status", args);
    AppState& state = context.state;
    state.janitor.set_customer_mode(false);
    state.janitor.request_sweep();
    Json status = Json::object();
    status["cacheBytes"] = cache_bytes(state.paths.cache_dir);
    std::uint64_t free = 0;
    std::error_code ignored;
    std::filesystem::create_directories(state.paths.cache_dir, ignored);
    status["freeBytes"] = state.disk_free(state.paths.cache_dir, free) == 0 ? Json(free) : Json();
    status["retentionDays"] = preview_retention_days(state);
    return status;
  });

  dispatcher.add("save_preview_retention_days", [](CommandContext& context, Json& args) {
    ArgReader reader("save_preview_retention_days", args);
    const std::int64_t days = reader.int64("days");
    if (days < 0 || days > kMaxRetentionDays) {
      throw AppError::cache("PREVIEW_RETENTION_DAYS_INVALID");
    }
    context.state.store->write_setting(kRetentionSetting, std::to_string(days));
    return Json(nullptr);
  });
}

}  // namespace kavri
