#include "image_cache/preparation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "base/app_error.h"
#include "base/debug_assert.h"
#include "base/identifier.h"
#include "base/regular_file.h"
#include "base/thread_group.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace kavri {
namespace {

constexpr std::string_view kStagingSuffix = ".preparing";
constexpr std::string_view kReplacedSuffix = ".replaced";
constexpr std::string_view kDeletingSuffix = ".deleting";
constexpr const char* kManifestName = "manifest.json";
// A record lists one photo's products: some 300 bytes a tile, and a photo within the decode limit
// has at most 2,048 tiles.
constexpr std::uint64_t kMaxRecordBytes = 4ull * 1024 * 1024;

// A temporary sibling name of the form the stale-temporary sweep recognises.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  return target.parent_path() /
         temporary_name(target.filename().string(), getpid(), next_product_number());
}

// Writes a photo's record without forcing it to the disk: a record lost in a power cut only
// means the photo is rendered again, and its products are checked against it before any use.
void write_photo_record(const std::filesystem::path& photo_dir, Size display,
                        const CacheManifest& photo) {
  Json record = Json::object();
  record["sessionId"] = "";
  record["photos"] = Json::array({to_json(photo)});
  record["displayWidth"] = display.width;
  record["displayHeight"] = display.height;
  const std::string bytes = encode_json(record);
  const std::filesystem::path target = photo_dir / kPhotoRecordName;
  const std::filesystem::path temporary = temporary_beside(target);
  const int fd = create_exclusive(temporary);
  if (fd < 0) throw AppError::from_errno(errno);
  const int written = write_all(fd, bytes.data(), bytes.size());
  if (close(fd) != 0 || written != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    throw AppError::io("the photo record could not be written");
  }
}

// The record in `photo_dir` when it lists one photo (made for `display`, when given), else
// nothing: missing, torn or foreign.
std::optional<CacheManifest> read_photo_record(const std::filesystem::path& photo_dir,
                                               std::optional<Size> display) {
  try {
    std::vector<char> buffer;
    std::string_view text =
        read_regular_file(photo_dir / kPhotoRecordName, kMaxRecordBytes, buffer);
    StoredSessionCacheManifest record = decode_manifest(text);
    if (record.photos.size() != 1) return std::nullopt;
    if (display) {
      Json shape = Json::parse(text);
      if (shape.value("displayWidth", Json()) != display->width ||
          shape.value("displayHeight", Json()) != display->height) {
        return std::nullopt;
      }
    }
    return std::move(record.photos.front());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Every file entry of a photo, thumbnail first.
std::vector<CacheEntry*> entries_of(CacheManifest& photo) {
  std::vector<CacheEntry*> entries{&photo.thumbnail, &photo.screen_preview};
  for (TileEntry& tile : photo.tiles) entries.push_back(&tile.entry);
  return entries;
}

// The product file name an entry records, when it is one a preparation writes.
std::optional<std::string> product_name(const CacheEntry& entry) {
  std::string name = std::filesystem::path(entry.path).filename().string();
  if (name.empty() || name.front() == '.' || name == kPhotoRecordName) return std::nullopt;
  return name;
}

// The products of `photo` recorded in `candidate`, checked byte for byte against their record
// and, when they lie elsewhere, linked into `target` (the staging photo directory). Answers the
// photo's record with paths in `target`, or nothing when any product is missing or differs.
std::optional<CacheManifest> take_products(const std::filesystem::path& candidate,
                                           const ScannedPhoto& photo,
                                           const std::filesystem::path& target, Size display,
                                           std::vector<std::filesystem::path>& linked) {
  std::optional<CacheManifest> record = read_photo_record(candidate, display);
  if (!record) return std::nullopt;
  record->photo_key = photo.photo_key;
  std::vector<std::pair<std::string, CacheEntry*>> files;
  for (CacheEntry* entry : entries_of(*record)) {
    std::optional<std::string> name = product_name(*entry);
    if (!name) return std::nullopt;
    try {
      const CacheEntry fresh = hash_cache_file(candidate / *name, entry->byte_length);
      if (fresh.byte_length != entry->byte_length || fresh.blake3 != entry->blake3) {
        return std::nullopt;
      }
    } catch (const AppError&) {
      return std::nullopt;
    }
    files.emplace_back(std::move(*name), entry);
  }
  const bool in_place = candidate == target;
  if (!in_place) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error) return std::nullopt;
  }
  for (auto& [name, entry] : files) {
    const std::filesystem::path destination = target / name;
    if (!in_place) {
      // Products are never written in place, so the linked bytes are the ones just checked.
      const std::filesystem::path temporary = temporary_beside(destination);
      if (link((candidate / name).c_str(), temporary.c_str()) != 0) return std::nullopt;
      if (rename(temporary.c_str(), destination.c_str()) != 0) {
        unlink(temporary.c_str());
        return std::nullopt;
      }
      linked.push_back(destination);
    }
    entry->path = destination.string();
  }
  if (!in_place) {
    try {
      write_photo_record(target, display, *record);
    } catch (const AppError&) {
      // Without its record the photo is rendered again next time; this preparation has it.
    }
  }
  return record;
}

// Where earlier products of `photo` may lie: this session's cut-short run, its live cache, then
// the related sessions' caches (the same file has another key there).
std::vector<std::filesystem::path> candidates_for(const ScannedPhoto& photo,
                                                  const PreparationInput& input,
                                                  const CacheDirs& dirs) {
  std::vector<std::filesystem::path> found{dirs.staging / photo.photo_key,
                                           dirs.live / photo.photo_key};
  for (const std::string& other : input.related_sessions) {
    if (!is_id(other) || other == input.session_id) continue;
    const CacheDirs related(input.cache_root, other);
    const std::string key =
        photo_key(other, photo.relative_path, photo.byte_length, photo.modified_at_millis);
    found.push_back(related.live / key);
    found.push_back(related.staging / key);
  }
  return found;
}

// Runs `task(i)` for i in [0, count) on up to four threads.
void for_each_parallel(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  ThreadGroup helpers;
  try {
    helpers.start(static_cast<unsigned>(std::min<std::size_t>(4, count)) - 1, work);
  } catch (const std::system_error&) {
    // Fewer helpers only make it slower.
  }
  work();
  helpers.join();
}

void emit_progress(EventSink& events, const std::string& session_id, std::uint64_t completed,
                   std::uint64_t total) {
  Json report = Json::object();
  report["sessionId"] = session_id;
  report["completed"] = completed;
  report["total"] = total;
  try {
    events.emit("cache://progress", report);
  } catch (...) {
    // A sink that cannot deliver does not stop the preparation.
  }
}

// The same records with their paths moved from one session directory to another.
std::vector<CacheManifest> relocated(std::vector<CacheManifest> photos,
                                     const std::filesystem::path& to) {
  for (CacheManifest& photo : photos) {
    for (CacheEntry* entry : entries_of(photo)) {
      entry->path = (to / photo.photo_key / std::filesystem::path(entry->path).filename()).string();
    }
  }
  return photos;
}

// Photo directories of other photos (left out, or no longer in the folder) are not carried over.
void prune_staging(const std::filesystem::path& staging, const std::vector<ScannedPhoto>& photos) {
  std::set<std::string, std::less<>> keep;
  for (const ScannedPhoto& photo : photos) keep.insert(photo.photo_key);
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(staging, error)) {
    const std::string name = item.path().filename().string();
    if (is_id(name) && !keep.contains(name) && item.is_directory(error) && !item.is_symlink()) {
      remove_tree(item.path());
    }
  }
}

// Puts the complete staging directory in the live one's place in one step.
void swap_in(const CacheDirs& dirs) {
  if (!std::filesystem::exists(std::filesystem::symlink_status(dirs.live))) {
    if (rename(dirs.staging.c_str(), dirs.live.c_str()) != 0) throw AppError::from_errno(errno);
    sync_directory(dirs.root);
    return;
  }
  remove_tree(dirs.replaced);
  if (exchange_paths(dirs.staging, dirs.live) == 0) {
    sync_directory(dirs.root);
    // The old cache is now under the staging name; it is deleted in the background.
    if (rename(dirs.staging.c_str(), dirs.replaced.c_str()) == 0) sync_directory(dirs.root);
    return;
  }
  // A file system that cannot exchange: a short moment without a live cache, which a crash
  // would leave for "重新生成预览" (the staging directory is complete and reused in place).
  if (rename(dirs.live.c_str(), dirs.replaced.c_str()) != 0) throw AppError::from_errno(errno);
  if (rename(dirs.staging.c_str(), dirs.live.c_str()) != 0) throw AppError::from_errno(errno);
  sync_directory(dirs.root);
}

}  // namespace

CacheDirs::CacheDirs(std::filesystem::path root_dir, std::string id)
    : root(std::move(root_dir)),
      session_id(std::move(id)),
      live(root / session_id),
      staging(root / ("." + session_id + std::string(kStagingSuffix))),
      replaced(root / ("." + session_id + std::string(kReplacedSuffix))) {}

std::optional<CacheDirName> parse_cache_dir_name(std::string_view name) {
  if (is_id(name)) return CacheDirName{CacheDirName::Kind::Live, std::string(name)};
  if (!name.starts_with('.')) return std::nullopt;
  const std::pair<std::string_view, CacheDirName::Kind> suffixes[] = {
      {kStagingSuffix, CacheDirName::Kind::Staging},
      {kReplacedSuffix, CacheDirName::Kind::Replaced},
      {kDeletingSuffix, CacheDirName::Kind::Deleting}};
  for (const auto& [suffix, kind] : suffixes) {
    if (!name.ends_with(suffix)) continue;
    const std::string_view id = name.substr(1, name.size() - 1 - suffix.size());
    if (is_id(id)) return CacheDirName{kind, std::string(id)};
  }
  return std::nullopt;
}

std::string deleting_dir_name(std::string_view session_id) {
  return "." + std::string(session_id) + std::string(kDeletingSuffix);
}

std::uint64_t estimate_manifest_bytes(const std::vector<ScannedPhoto>& photos,
                                      const std::filesystem::path& live_dir) {
  // An entry: its path (the directory, "/", a 64-character key, "/", a file name of at most 30
  // characters), then member names, a byteLength of up to 20 digits, the 64-digit digest and
  // punctuation. A tile adds four numbers of up to 10 digits and their names.
  const std::uint64_t directory = encode_json(Json(live_dir.string())).size();
  const std::uint64_t entry = directory + 1 + 64 + 1 + 30 + 40 + 20 + 64;
  const std::uint64_t tile = entry + 40 + 4 * 10;
  const std::uint64_t photo = 2 * entry + 64 + 2 * 10 + 20 + 120;
  std::uint64_t total = 64 + directory;
  for (const ScannedPhoto& scanned : photos) {
    const std::uint64_t columns = (std::uint64_t{scanned.width} + kTileSize - 1) / kTileSize;
    const std::uint64_t rows = (std::uint64_t{scanned.height} + kTileSize - 1) / kTileSize;
    total += photo + columns * rows * tile;
  }
  return total;
}

std::uint64_t estimate_product_bytes(const std::vector<ScannedPhoto>& photos) {
  std::uint64_t total = 0;
  for (const ScannedPhoto& photo : photos) total += photo.byte_length + photo.byte_length / 2;
  return total;
}

bool remove_tree(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::remove_all(directory, error);  // never follows a link inside
  return !error;
}

std::optional<CacheManifest> read_live_photo(const CacheDirs& dirs, const std::string& photo_key) {
  if (!is_id(photo_key)) return std::nullopt;
  std::optional<CacheManifest> record = read_photo_record(dirs.live / photo_key, std::nullopt);
  if (!record || record->photo_key != photo_key) return std::nullopt;
  for (CacheEntry* entry : entries_of(*record)) {
    if (!product_name(*entry)) return std::nullopt;
  }
  return in_live_dir(dirs, std::move(*record));
}

std::optional<Size> recorded_display(const CacheDirs& dirs, const std::string& photo_key) {
  if (!is_id(photo_key)) return std::nullopt;
  try {
    std::vector<char> buffer;
    const Json record = Json::parse(
        read_regular_file(dirs.live / photo_key / kPhotoRecordName, kMaxRecordBytes, buffer));
    auto dimension = [&record](const char* name) -> std::uint32_t {
      const Json& value = record.at(name);
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) return 0;
      return value.get<std::uint32_t>();
    };
    const Size display{dimension("displayWidth"), dimension("displayHeight")};
    if (display.width == 0 || display.height == 0) return std::nullopt;
    return display;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

CacheManifest in_live_dir(const CacheDirs& dirs, CacheManifest photo) {
  return relocated({std::move(photo)}, dirs.live).front();
}

PreparationResult prepare_cache(const PreparationInput& input, EventSink& events,
                                const BeforeRendering& before_rendering,
                                PreparationObserver* observer) {
  const CacheDirs dirs(input.cache_root, input.session_id);
  const std::vector<ScannedPhoto>& photos = input.photos;
  std::error_code error;
  std::filesystem::create_directories(dirs.staging, error);
  if (error) throw AppError::io(error.message());
  // Temporaries of earlier preparations that were killed would otherwise stay for ever.
  remove_stale_temporaries(dirs.staging);

  // Products already on disk, checked against their records.
  std::vector<std::optional<CacheManifest>> taken(photos.size());
  std::vector<std::vector<std::filesystem::path>> linked(photos.size());
  for_each_parallel(photos.size(), [&](std::size_t i) {
    const std::filesystem::path target = dirs.staging / photos[i].photo_key;
    for (const std::filesystem::path& candidate : candidates_for(photos[i], input, dirs)) {
      taken[i] = take_products(candidate, photos[i], target, input.display, linked[i]);
      if (taken[i]) break;
    }
  });
  std::vector<std::filesystem::path> all_linked;
  std::vector<ScannedPhoto> to_render;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    all_linked.insert(all_linked.end(), linked[i].begin(), linked[i].end());
    if (!taken[i]) to_render.push_back(photos[i]);
  }
  if (!all_linked.empty()) {
    if (int failure = flush_written_files(dirs.staging, all_linked); failure != 0) {
      throw AppError::from_errno(failure);
    }
  }
  if (observer != nullptr) {
    // Taken products were checked byte for byte against their records just now.
    for (const std::optional<CacheManifest>& photo : taken) {
      if (photo) observer->photo_ready(relocated({*photo}, dirs.live).front());
    }
  }
  if (before_rendering) before_rendering(to_render);
  if (observer != nullptr) observer->will_render(to_render);

  PreparationResult result;
  result.reused = photos.size() - to_render.size();
  result.rendered = to_render.size();
  if (result.reused > 0) emit_progress(events, input.session_id, result.reused, photos.size());
  const Size display = input.display;
  std::mutex failed_lock;
  std::set<std::string, std::less<>> failed;
  auto fail_alone = [observer, &failed_lock, &failed](const std::string& key, const AppError& why) {
    {
      std::lock_guard lock(failed_lock);
      failed.insert(key);
    }
    observer->photo_failed(key, why);
  };
  auto finished = [display, &dirs, observer, &fail_alone](const ScannedPhoto& photo,
                                                          const CacheManifest& manifest) {
    try {
      write_photo_record(dirs.staging / photo.photo_key, display, manifest);
    } catch (const AppError&) {
      // Without its record the photo is rendered again next time; this preparation has it.
    }
    if (observer == nullptr) return;
    if (photo_matches(manifest)) {
      observer->photo_ready(relocated({manifest}, dirs.live).front());
    } else {
      fail_alone(photo.photo_key, AppError::cache("CACHE_INTEGRITY_FAILED"));
    }
  };
  PhotoFailed original_failed;
  if (observer != nullptr) {
    original_failed = [&fail_alone](const ScannedPhoto& photo, const AppError& why) {
      fail_alone(photo.photo_key, why);
    };
  }
  std::vector<CacheManifest> rendered =
      render_session(input.session_id, to_render, dirs.staging, display, events,
                     RenderProgress{result.reused, photos.size()}, finished,
                     observer != nullptr ? observer->cancel() : nullptr, original_failed);

  std::map<std::string, CacheManifest, std::less<>> made;
  for (CacheManifest& photo : rendered) made.emplace(photo.photo_key, std::move(photo));
  std::vector<CacheManifest> staged;
  staged.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (taken[i]) {
      staged.push_back(std::move(*taken[i]));
    } else if (auto found = made.find(photos[i].photo_key); found != made.end()) {
      staged.push_back(std::move(found->second));
    }
  }
  KAVRI_DEBUG_ASSERT(staged.size() + failed.size() >= photos.size());
  if (observer != nullptr) {
    // The whole cache read back once more: a product changed since its photo was made ready
    // fails that photo alone.
    for (const CacheManifest& photo : staged) {
      if (!failed.contains(photo.photo_key) && !photo_matches(photo)) {
        fail_alone(photo.photo_key, AppError::cache("CACHE_INTEGRITY_FAILED"));
      }
    }
    for (const ScannedPhoto& photo : photos) {
      if (failed.contains(photo.photo_key)) result.failed.push_back(photo.photo_key);
    }
    result.readiness = failed.empty() && !photos.empty()
                           ? CacheReadiness{true, "CACHE_READY"}
                           : CacheReadiness{false, "CACHE_INTEGRITY_FAILED"};
  } else {
    result.readiness = verify_session_photos(staged);
  }
  result.photos = relocated(std::move(staged), dirs.live);
  // A cache whose products do not read back as written never replaces the live one.
  if (!result.readiness.ready && !photos.empty()) return result;

  prune_staging(dirs.staging, photos);
  remove_stale_temporaries(dirs.staging);
  StoredSessionCacheManifest stored{input.session_id, result.photos};
  atomic_write_file(dirs.staging, dirs.staging / kManifestName, encode_manifest(stored));
  if (observer != nullptr) {
    observer->exchange([&dirs] { swap_in(dirs); });
  } else {
    swap_in(dirs);
  }
  return result;
}

}  // namespace kavri
