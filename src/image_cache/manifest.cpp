/*
 * Reads and writes session cache manifests as JSON and checks cached files against their records.
 * Decoding runs in two passes. parse_without_repeats refuses repeated member names while parsing,
 * then StrictObject walks the tree and throws AppError::cache naming the dotted path of the faulty
 * member. Verification gathers pointers to every thumbnail, preview and tile entry and re-hashes
 * them on up to four threads, which share an atomic index and a mismatch flag. CacheRegistry keeps
 * session caches under one mutex, and verify holds it while hashing.
 */
#include "image_cache/manifest.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "base/identifier.h"
#include "base/thread_group.h"

namespace kavri {
namespace {

// Reads one manifest object strictly, naming where a problem lies ("photos[2].tiles[0].x").
class StrictObject {
 public:
  // Holds a reference, so the Json must outlive this object. Because the constructor throws for a
  // non-object, every member read below works on an object.
  StrictObject(const Json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) fail("expected an object");
  }

  std::string string(const char* member) const {
    const Json& value = required(member);
    if (!value.is_string()) fail_member(member, "expected a string");
    return value.get<std::string>();
  }
  // A signed integer passes when it is not negative. -3 fails with "found -3"; 5 passes. With max
  // at the uint32 limit, 4294967296 is reported out of range.
  std::uint64_t unsigned_integer(const char* member, std::uint64_t max) const {
    const Json& value = required(member);
    // Only integer literals count: a fraction or an exponent is a float here, and so refused.
    if (!value.is_number_integer()) fail_member(member, "expected an unsigned integer");
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
      fail_member(member, "expected an unsigned integer, found " + value.dump());
    }
    auto number = value.get<std::uint64_t>();
    if (number > max) fail_member(member, "integer " + value.dump() + " is out of range");
    return number;
  }
  std::uint32_t u32(const char* member) const {
    return static_cast<std::uint32_t>(
        unsigned_integer(member, std::numeric_limits<std::uint32_t>::max()));
  }
  StrictObject object(const char* member) const {
    return StrictObject(required(member), path(member));
  }
  // Each element becomes a StrictObject, so a non-object element throws under its indexed path,
  // for example "photos[2]".
  std::vector<StrictObject> objects(const char* member) const {
    const Json& value = required(member);
    if (!value.is_array()) fail_member(member, "expected an array");
    std::vector<StrictObject> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      items.emplace_back(value[i], path(member) + "[" + std::to_string(i) + "]");
    }
    return items;
  }

 private:
  // A missing member is reported against this object's own path, since the member has no value to
  // locate.
  const Json& required(const char* member) const {
    auto found = value_.find(member);
    if (found == value_.end()) fail("missing member `" + std::string(member) + "`");
    return *found;
  }
  // The root has an empty path, so its members are named bare, as "sessionId" rather than
  // ".sessionId".
  std::string path(const char* member) const {
    return where_.empty() ? member : where_ + "." + member;
  }
  [[noreturn]] void fail_member(const char* member, const std::string& reason) const {
    throw AppError::cache("CACHE_MANIFEST_INVALID: " + path(member) + ": " + reason);
  }
  [[noreturn]] void fail(const std::string& reason) const {
    throw AppError::cache("CACHE_MANIFEST_INVALID: " + (where_.empty() ? "manifest" : where_) +
                          ": " + reason);
  }

  const Json& value_;
  std::string where_;
};

// byteLength accepts the full 64-bit range, while the dimension fields take only 32 bits.
CacheEntry read_entry(const StrictObject& object) {
  return CacheEntry{
      object.string("path"),
      object.unsigned_integer("byteLength", std::numeric_limits<std::uint64_t>::max()),
      object.string("blake3")};
}

CacheManifest read_photo(const StrictObject& object) {
  CacheManifest photo;
  photo.photo_key = object.string("photoKey");
  photo.source_width = object.u32("sourceWidth");
  photo.source_height = object.u32("sourceHeight");
  photo.color_profile = object.string("colorProfile");
  photo.thumbnail = read_entry(object.object("thumbnail"));
  photo.screen_preview = read_entry(object.object("screenPreview"));
  for (const StrictObject& tile : object.objects("tiles")) {
    photo.tiles.push_back(TileEntry{tile.u32("x"), tile.u32("y"), tile.u32("width"),
                                    tile.u32("height"), read_entry(tile.object("entry"))});
  }
  return photo;
}

// Parses JSON text, refusing an object that names a member twice (the parser alone would keep
// the last one silently).
Json parse_without_repeats(std::string_view text) {
  // Keeps one key list per object still open, so the same name in a sibling or nested object is
  // not counted as a repeat.
  std::vector<std::vector<std::string>> open_objects;
  std::string repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == Json::parse_event_t::key && !open_objects.empty()) {
      std::vector<std::string>& keys = open_objects.back();
      const auto& key = parsed.get_ref<const std::string&>();
      for (const std::string& seen : keys) {
        if (seen == key && repeated.empty()) repeated = key;
      }
      keys.push_back(key);
    }
    // Returning true keeps every value and lets parsing run to the end; a repeat is reported only
    // after parsing succeeds, so syntax errors take precedence.
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& error) {
    throw AppError::cache(std::string("CACHE_MANIFEST_INVALID: ") + error.what());
  }
  if (!repeated.empty()) {
    throw AppError::cache("CACHE_MANIFEST_INVALID: duplicate member `" + repeated + "`");
  }
  return value;
}

// A file put in a tile's place that is not a regular file, or longer than recorded, fails
// without being read: reading it could block or never end.
bool file_matches(const CacheEntry& recorded) {
  try {
    // Gives the recorded length as the bound, and any AppError (missing, wrong kind, too long)
    // counts as a mismatch.
    CacheEntry fresh = hash_cache_file(recorded.path, recorded.byte_length);
    return fresh.byte_length == recorded.byte_length && fresh.blake3 == recorded.blake3;
  } catch (const AppError&) {
    return false;
  }
}

}  // namespace

Json to_json(const CacheEntry& entry) {
  Json json = Json::object();
  json["path"] = entry.path;
  json["byteLength"] = entry.byte_length;
  json["blake3"] = entry.blake3;
  return json;
}

Json to_json(const TileEntry& tile) {
  Json json = Json::object();
  json["x"] = tile.x;
  json["y"] = tile.y;
  json["width"] = tile.width;
  json["height"] = tile.height;
  json["entry"] = to_json(tile.entry);
  return json;
}

// Uses the same member names that read_photo requires, so encoded manifests decode back.
Json to_json(const CacheManifest& manifest) {
  Json json = Json::object();
  json["photoKey"] = manifest.photo_key;
  json["sourceWidth"] = manifest.source_width;
  json["sourceHeight"] = manifest.source_height;
  json["colorProfile"] = manifest.color_profile;
  json["thumbnail"] = to_json(manifest.thumbnail);
  json["screenPreview"] = to_json(manifest.screen_preview);
  Json tiles = Json::array();
  for (const TileEntry& tile : manifest.tiles) tiles.push_back(to_json(tile));
  json["tiles"] = std::move(tiles);
  return json;
}

Json to_json(const CacheReadiness& readiness) {
  Json json = Json::object();
  json["ready"] = readiness.ready;
  json["code"] = readiness.code;
  return json;
}

namespace {
Json photos_json(const std::vector<CacheManifest>& photos) {
  Json json = Json::array();
  for (const CacheManifest& photo : photos) json.push_back(to_json(photo));
  return json;
}
}  // namespace

Json to_json(const SessionCache& cache) {
  Json json = Json::object();
  json["sessionId"] = cache.session_id;
  json["photos"] = photos_json(cache.photos);
  json["readiness"] = to_json(cache.readiness);
  return json;
}

Json to_json(const StoredSessionCacheManifest& manifest) {
  Json json = Json::object();
  json["sessionId"] = manifest.session_id;
  json["photos"] = photos_json(manifest.photos);
  return json;
}

// Only Json::exception is turned into the cache error; other exceptions pass through.
std::string encode_manifest(const StoredSessionCacheManifest& manifest) {
  try {
    return encode_json(to_json(manifest));
  } catch (const Json::exception& error) {
    throw AppError::cache(std::string("CACHE_MANIFEST_SERIALIZE_FAILED: ") + error.what());
  }
}

StoredSessionCacheManifest decode_manifest(std::string_view text) {
  Json value = parse_without_repeats(text);
  // The empty root path makes root-level errors read "manifest: …".
  StrictObject root(value, "");
  StoredSessionCacheManifest manifest;
  manifest.session_id = root.string("sessionId");
  for (const StrictObject& photo : root.objects("photos")) {
    manifest.photos.push_back(read_photo(photo));
  }
  return manifest;
}

void validate_session_id(std::string_view session_id) {
  if (!is_id(session_id)) throw AppError::cache("CACHE_SESSION_ID_INVALID");
}

bool photo_matches(const CacheManifest& photo) {
  if (!file_matches(photo.thumbnail) || !file_matches(photo.screen_preview)) return false;
  return std::all_of(photo.tiles.begin(), photo.tiles.end(),
                     [](const TileEntry& tile) { return file_matches(tile.entry); });
}

CacheReadiness verify_session_photos(const std::vector<CacheManifest>& photos) {
  const CacheReadiness failed{false, "CACHE_INTEGRITY_FAILED"};
  // An empty session is never ready.
  if (photos.empty()) return failed;

  std::vector<const CacheEntry*> files;
  for (const CacheManifest& photo : photos) {
    files.push_back(&photo.thumbnail);
    files.push_back(&photo.screen_preview);
    for (const TileEntry& tile : photo.tiles) files.push_back(&tile.entry);
  }
  // Files are hashed in parallel: small files cost system calls more than hashing, and those
  // overlap well. The verdict is the sequential one: any failing file fails the cache, and no new
  // file is started once one has failed.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> mismatch{false};
  auto check = [&] {
    // Each thread claims the next index with fetch_add. Once mismatch is set, no thread claims
    // more, though files already being hashed finish.
    for (std::size_t i = next.fetch_add(1); i < files.size() && !mismatch; i = next.fetch_add(1)) {
      if (!file_matches(*files[i])) mismatch = true;
    }
  };
  // The list is never empty here: every photo adds at least two entries. So at least one helper is
  // requested. Example: one photo with no tiles gives 2 files, one helper and the caller.
  const unsigned threads = std::min<std::size_t>(4, files.size());
  ThreadGroup helpers;
  try {
    helpers.start(threads - 1, check);
  } catch (const std::system_error&) {
    // Fewer helpers only make it slower.
  }
  // The calling thread works too, so checking still completes if no helper could start.
  check();
  // Joins before mismatch is read, so every claimed file has been judged.
  helpers.join();
  return mismatch ? failed : CacheReadiness{true, "CACHE_READY"};
}

void CacheRegistry::put(SessionCache cache) {
  std::lock_guard lock(mutex_);
  // The id is copied before `cache` is moved into the map. An existing entry for the same id is
  // replaced.
  std::string id = cache.session_id;
  sessions_.insert_or_assign(std::move(id), std::move(cache));
}

// The lock stays held across all hashing, so put and contains on any session wait until this
// verdict is in.
CacheReadiness CacheRegistry::verify(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return {false, "CACHE_NOT_PREPARED"};
  return verify_session_photos(found->second.photos);
}

}  // namespace kavri

namespace kavri {

bool CacheRegistry::contains(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(session_id);
}

}  // namespace kavri
