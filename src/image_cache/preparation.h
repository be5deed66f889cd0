#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image_cache/manifest.h"
#include "image_cache/render.h"
#include "image_cache/scan.h"
#include "platform/event_sink.h"

namespace kavri {

// Where one session's cache lives below the cache root. Only `live` is ever read by a viewer; a
// preparation builds `staging` and exchanges the two when it is complete, so that a crash at any
// moment leaves `live` either the old whole cache or the new one. Dot names are never session ids.
struct CacheDirs {
  CacheDirs(std::filesystem::path root, std::string session_id);
  std::filesystem::path root;
  std::string session_id;
  std::filesystem::path live;      // {root}/{id}
  std::filesystem::path staging;   // {root}/.{id}.preparing
  std::filesystem::path replaced;  // {root}/.{id}.replaced: the old cache after the exchange
};

// The cache directory names below a root, read back: which session a name serves and as what.
struct CacheDirName {
  enum class Kind { Live, Staging, Replaced, Deleting };
  Kind kind;
  std::string session_id;
};
std::optional<CacheDirName> parse_cache_dir_name(std::string_view name);
// The name a directory is renamed to before it is deleted, so a kill mid-way leaves a leftover.
std::string deleting_dir_name(std::string_view session_id);

// The file beside a photo's products that records them (and the display they were made for), so
// that a later preparation can take them instead of rendering again.
inline constexpr const char* kPhotoRecordName = "record.json";

// A photo of the live cache as its own record lists it, with paths in its directory there, when
// that record is of this photo and names product files only; nothing otherwise. Lets a resume
// check one photo before the session's whole record is read; that record stays the authority.
std::optional<CacheManifest> read_live_photo(const CacheDirs& dirs, const std::string& photo_key);
// The display the live cache's products of `photo_key` were made for, as their own record says;
// nothing when the record is missing, torn or does not say.
std::optional<Size> recorded_display(const CacheDirs& dirs, const std::string& photo_key);
// `photo` with each path naming its file in the photo's directory of the live cache.
CacheManifest in_live_dir(const CacheDirs& dirs, CacheManifest photo);

// An upper bound of the manifest's length for these photos in `live_dir`, from their sizes alone.
std::uint64_t estimate_manifest_bytes(const std::vector<ScannedPhoto>& photos,
                                      const std::filesystem::path& live_dir);

// A rough upper bound of the disk space the products of `photos` take: they come out a little
// larger than their originals (990 MB for 812 MB of camera JPEGs).
std::uint64_t estimate_product_bytes(const std::vector<ScannedPhoto>& photos);

struct PreparationInput {
  std::string session_id;
  std::filesystem::path cache_root;
  std::vector<ScannedPhoto> photos;  // the session's photos, in catalog order
  Size display;
  // Other sessions made from the same folder, newest first: their products of the same source
  // files (same relative path, size and modification time) serve as well as this session's own.
  std::vector<std::string> related_sessions;
};

struct PreparationResult {
  std::vector<CacheManifest> photos;  // paths inside the live directory
  CacheReadiness readiness;
  std::size_t reused = 0;    // photos whose products were already on disk and verified
  std::size_t rendered = 0;  // photos rendered by this preparation
  // With an observer: the photos that failed alone (their keys, in catalog order). The cache is
  // then incomplete: `readiness` is not ready and nothing was put in place.
  std::vector<std::string> failed;
};

// Told how a preparation fares photo by photo, so that a viewer may show a photo before the
// whole cache is ready. Called from the preparation's threads.
class PreparationObserver {
 public:
  virtual ~PreparationObserver() = default;
  // A photo whose products are durable and read back as recorded, with paths in the live
  // directory; photos to render are started in list order.
  virtual void photo_ready(const CacheManifest& photo) = 0;
  // A photo that will not be ready in this preparation: its original could not be read, or its
  // products did not read back as recorded (`error` says which). The others go on.
  virtual void photo_failed(const std::string& photo_key, const AppError& error) = 0;
  // The photos about to be rendered, none of whose products may be shown until they are ready.
  virtual void will_render(const std::vector<ScannedPhoto>& photos) { (void)photos; }
  // Runs `swap`, which puts the complete, verified cache in the live directory's place.
  virtual void exchange(const std::function<void()>& swap) { swap(); }
  // When set, no photo starts any more and the preparation fails with
  // "CACHE_PREPARATION_STOPPED", leaving what a kill would leave.
  virtual const std::atomic<bool>* cancel() const { return nullptr; }
};

// Called with the photos that remain to be rendered once every reusable product is taken, before
// anything is rendered: the caller's last chance to refuse (the disk is too small). Throws.
using BeforeRendering = std::function<void(const std::vector<ScannedPhoto>&)>;

// Prepares a session's cache: takes every photo whose recorded products are still on disk with
// their recorded lengths and BLAKE3 (in the staging directory of a cut-short run, in the live
// cache, or in a related session's cache), renders the rest into the staging directory, verifies
// the whole, writes the manifest and swaps the staging directory in. A failure leaves the live
// cache as it was and the staging directory for the next attempt. Throws AppError.
// With an observer, each photo is read back as soon as it is durable and reported when it matches,
// and a photo that fails (its original unreadable, or its products not as recorded) fails alone:
// the rest is made, and the result lists it and is not put in place.
PreparationResult prepare_cache(const PreparationInput& input, EventSink& events,
                                const BeforeRendering& before_rendering = {},
                                PreparationObserver* observer = nullptr);

// Removes a directory tree without following links. Returns false when something stayed.
bool remove_tree(const std::filesystem::path& directory);

}  // namespace kavri
