#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "image_cache/render.h"

namespace kavri {

// The verdict on a session's cache.
struct CacheReadiness {
  bool ready = false;
  std::string code;  // "CACHE_READY", "CACHE_INTEGRITY_FAILED" or "CACHE_NOT_PREPARED"
  bool operator==(const CacheReadiness&) const = default;
};

// The session cache record: what the viewer draws from, with the verdict of the command that
// produced it.
struct SessionCache {
  std::string session_id;
  std::vector<CacheManifest> photos;
  CacheReadiness readiness;
};

// The content of {cacheRoot}/{sessionId}/manifest.json.
struct StoredSessionCacheManifest {
  std::string session_id;
  std::vector<CacheManifest> photos;
};

Json to_json(const CacheEntry& entry);
Json to_json(const TileEntry& tile);
Json to_json(const CacheManifest& manifest);
Json to_json(const CacheReadiness& readiness);
Json to_json(const SessionCache& cache);
Json to_json(const StoredSessionCacheManifest& manifest);

// A manifest is read whole only up to this size. It records about 300 bytes per tile, so this
// holds some 9,000 photos of 24 megapixels, far beyond an order, and still bounds the read.
inline constexpr std::uint64_t kMaxManifestBytes = 256ull * 1024 * 1024;

// The compact manifest text. Throws AppError::cache "CACHE_MANIFEST_SERIALIZE_FAILED: …".
std::string encode_manifest(const StoredSessionCacheManifest& manifest);

// Strict reading of a manifest text: members in any order, unknown members ignored; a missing or
// repeated member, a wrong type or an out-of-range number makes it invalid. Throws
// AppError::cache "CACHE_MANIFEST_INVALID: " + the description of the problem.
StoredSessionCacheManifest decode_manifest(std::string_view text);

// Accepts a non-empty id of ASCII letters, digits, "-" and "_" only; it names a directory.
// Throws AppError::cache "CACHE_SESSION_ID_INVALID".
void validate_session_id(std::string_view session_id);

// Re-hashes every file of every photo (thumbnail, screen preview, tiles) and compares it with
// its record. An empty list or any differing, missing or unreadable file fails the cache.
CacheReadiness verify_session_photos(const std::vector<CacheManifest>& photos);

// Re-hashes one photo's files and compares each with its record, as the whole-cache check does.
bool photo_matches(const CacheManifest& photo);

// Session id → session cache, for the life of the process; behind its own lock, which
// verification holds for its whole length.
class CacheRegistry {
 public:
  void put(SessionCache cache);
  // The verdict on a registered session's files now; "CACHE_NOT_PREPARED" when not registered.
  CacheReadiness verify(const std::string& session_id) const;
  // Whether this run has prepared or loaded the session's cache.
  bool contains(const std::string& session_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SessionCache, std::less<>> sessions_;
};

}  // namespace kavri
