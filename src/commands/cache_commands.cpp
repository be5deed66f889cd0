// The photo catalog and preview cache commands: scan, prepare, verify and load.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/regular_file.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "image_cache/manifest.h"
#include "image_cache/products.h"
#include "image_cache/render.h"
#include "image_cache/scan.h"

namespace kavri {
namespace {

constexpr const char* kManifestName = "manifest.json";

SessionCache prepare_session_cache(CommandContext& context, const std::string& session_id,
                                   const std::string& folder_path, const std::string& cache_root,
                                   Size display, const std::vector<std::string>& excluded_paths) {
  validate_session_id(session_id);
  std::vector<ScannedPhoto> photos = scan_folder(session_id, folder_path, excluded_paths);
  const std::filesystem::path session_dir = std::filesystem::path(cache_root) / session_id;
  // Temporaries of earlier preparations that were killed would otherwise stay for ever.
  remove_stale_temporaries(session_dir);
  std::vector<CacheManifest> rendered =
      render_session(session_id, photos, session_dir, display, context.events);
  CacheReadiness readiness = verify_session_photos(rendered);

  std::error_code error;
  std::filesystem::create_directories(session_dir, error);
  if (error) throw AppError::io(error.message());
  StoredSessionCacheManifest stored{session_id, std::move(rendered)};
  atomic_write_file(session_dir, session_dir / kManifestName, encode_manifest(stored));

  SessionCache cache{session_id, std::move(stored.photos), readiness};
  context.state.cache_registry.put(cache);
  return cache;
}

SessionCache load_session_cache(CommandContext& context, const std::string& session_id,
                                const std::string& cache_root) {
  validate_session_id(session_id);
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
  CacheReadiness readiness = verify_session_photos(stored.photos);
  SessionCache cache{session_id, std::move(stored.photos), readiness};
  context.state.cache_registry.put(cache);
  return cache;
}

}  // namespace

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
    ArgReader input = ArgReader("prepare_session_cache", args).record("input");
    const std::string session_id = input.string("sessionId");
    const std::string folder_path = input.path("folderPath");
    const std::string cache_root = input.path("cacheRoot");
    ArgReader display = input.record("displayPixels");
    const Size size{display.uint32("width"), display.uint32("height")};
    const std::vector<std::string> excluded_paths = input.optional_paths("excludedPaths");
    return to_json(
        prepare_session_cache(context, session_id, folder_path, cache_root, size, excluded_paths));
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
}

}  // namespace kavri
