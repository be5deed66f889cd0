#include "host/asset_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kavri {
namespace {

namespace fs = std::filesystem;

// True when `path` is `root` itself or lies below it; both must be lexically normal.
bool is_within(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

AssetLookup resolve_asset_path(const fs::path& cache_dir, std::string_view decoded_path) {
  const AssetLookup forbidden{AssetLookup::Status::Forbidden, {}, {}};

  // "asset://localhost/" + encodeURIComponent("/a/b") arrives as "/%2Fa%2Fb" → "//a/b".
  std::string_view text = decoded_path;
  if (text.size() >= 2 && text[0] == '/' && text[1] == '/') text.remove_prefix(1);
  fs::path requested(text);
  if (!requested.is_absolute()) return forbidden;

  std::error_code error;
  fs::path root = fs::canonical(cache_dir, error);
  if (error) return forbidden;  // no cache directory yet: nothing can lie below it

  // A lexical check first, so that a missing file outside answers as refused, not as missing.
  // The page names files by the cache directory as configured, which may run through a linked
  // folder (a home or ~/.cache that is a symlink), so that spelling counts as well as the real one.
  const fs::path as_configured = fs::absolute(cache_dir, error).lexically_normal();
  if (!is_within(requested.lexically_normal(), root) &&
      (error || !is_within(requested.lexically_normal(), as_configured))) {
    return forbidden;
  }
  const AssetLookup not_found{AssetLookup::Status::NotFound, {}, requested.lexically_normal()};

  fs::path real = fs::canonical(requested, error);
  if (error) return not_found;
  // Symlinks (and ".." after one) may lead anywhere: only the real path counts.
  if (!is_within(real, root) || real == root) return forbidden;
  if (!fs::is_regular_file(real, error)) return not_found;
  return AssetLookup{AssetLookup::Status::Found, std::move(real), requested.lexically_normal()};
}

std::string asset_content_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
  }};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace kavri
