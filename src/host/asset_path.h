#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavri {

// The verdict on one request of the asset scheme. Every request is treated as hostile: the page
// may name any path, in any encoding.
struct AssetLookup {
  enum class Status { Found, Forbidden, NotFound };
  Status status;
  std::filesystem::path file;  // Found: the real path (no symlink, no "..") below the cache dir
  // Found, NotFound: the path asked for, lexically normal and below the cache directory
  std::filesystem::path requested;
};

// The verdict of a background preparation on a request that confinement allowed: a preview
// file is served only once its photo's products were read back as recorded.
struct GatedAsset {
  enum class Status {
    Pass,      // served as any file below the cache directory
    Open,      // `fd`, opened by the gate; the receiver closes it
    NotReady,  // the photo is still being prepared
    Failed,    // the photo will not be prepared
  };
  Status status = Status::Pass;
  int fd = -1;
};

// Maps the percent-decoded path of "asset://localhost/<percent-encoded absolute path>" to a
// regular file below `cache_dir`. The window backend decodes first (a check before decoding
// would let "..%2f" through); the path is then fully resolved (symlinks and ".." included) and
// only the resolved path is checked against the resolved cache directory. Paths outside the
// cache directory are Forbidden whether or not they exist, so the answer reveals nothing about
// the rest of the disk.
AssetLookup resolve_asset_path(const std::filesystem::path& cache_dir,
                               std::string_view decoded_path);

// "image/jpeg" for ".jpg", and so on; "application/octet-stream" when unknown.
std::string asset_content_type(const std::filesystem::path& file);

}  // namespace kavri
