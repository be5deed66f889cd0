#pragma once

#include <filesystem>

namespace kavri {

inline constexpr const char* kAppIdentifier = "com.kavri.select";

// Where the application keeps its files. On Linux the XDG base directories, on macOS
// ~/Library/Application Support and ~/Library/Caches.
struct AppPaths {
  std::filesystem::path data_dir;   // the store, web storage, conflict reports
  std::filesystem::path cache_dir;  // preview caches: the only folder the page may read
};

// Throws std::runtime_error when no home directory can be determined.
AppPaths resolve_app_paths();

}  // namespace kavri
