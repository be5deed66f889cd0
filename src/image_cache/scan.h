#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"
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
// `session_id`. Two files whose relative paths come out the same (a "\" in a name reads as "/")
// fail the scan rather than share a key. Throws AppError (Catalog, Io or Image) naming the file
// that failed; never answers a partial list.
// Files whose relative path is in `excluded_paths` are left out unread; the others keep the
// sequence number of their place in the whole folder, so a photo's number does not change when
// a damaged one is left out.
std::vector<ScannedPhoto> scan_folder(const std::string& session_id,
                                      const std::filesystem::path& folder_path,
                                      const std::vector<std::string>& excluded_paths = {});

// Whether `metadata` describes the file as the scan recorded it: same size, same modification
// time in whole milliseconds. The key is made of these, so a file that differs is another photo.
bool matches_scanned_file(const ScannedPhoto& photo, const struct stat& metadata);

// `error` with the photo's relative path added, so that staff know which file to replace.
AppError for_photo(const AppError& error, std::string_view relative_path);

// The photo key: BLAKE3 of "session\0relative path\0byte length\0modified millis" in hex.
std::string photo_key(std::string_view session_id, std::string_view relative_path,
                      std::uint64_t byte_length, std::uint64_t modified_at_millis);

// True for names whose extension (after the last dot, the dot not leading) is "jpg" or "jpeg" in
// any ASCII case.
bool has_jpeg_extension(std::string_view file_name);

}  // namespace kavri
