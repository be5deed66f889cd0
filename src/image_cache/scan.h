#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

namespace kavri {

// One photo of a session's catalog, in catalog order.
struct ScannedPhoto {
  std::string photo_key;  // 64 lowercase hex characters
  std::uint64_t sequence_number = 0;
  std::string display_name;
  std::string relative_path;
  std::uint32_t width = 0;  // as stored, before orientation
  std::uint32_t height = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t modified_at_millis = 0;
  std::uint32_t orientation = 1;
  std::filesystem::path file_path;  // for rendering; never sent to the page
};

// The page's form: every member except the file path, in the fixed order.
Json to_json(const ScannedPhoto& photo);

// Finds every JPEG below `folder_path`, orders them naturally by relative path and keys them for
// `session_id`. Throws AppError (Catalog, Io or Image); never answers a partial list.
std::vector<ScannedPhoto> scan_folder(const std::string& session_id,
                                      const std::filesystem::path& folder_path);

// The photo key: BLAKE3 of "session\0relative path\0byte length\0modified millis" in hex.
std::string photo_key(std::string_view session_id, std::string_view relative_path,
                      std::uint64_t byte_length, std::uint64_t modified_at_millis);

// True for names whose extension (after the last dot, the dot not leading) is "jpg" or "jpeg" in
// any ASCII case.
bool has_jpeg_extension(std::string_view file_name);

}  // namespace kavri
