#include "image_cache/scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/app_error.h"
#include "base/unicode_text.h"
#include "image_cache/hashing.h"
#include "image_cache/jpeg_codec.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/natural_order.h"
#include "platform/system.h"

namespace kavri {
namespace {

[[noreturn]] void fail_walk(const std::filesystem::path& path, int error_number) {
  throw AppError::catalog("IO error for operation on " + path.string() + ": " +
                          system_error_text(error_number));
}

// Depth first, entries in the order the file system lists them; links are never followed
// below the folder itself.
void walk(const std::filesystem::path& directory, std::vector<std::filesystem::path>& candidates) {
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), &closedir);
  if (!stream) fail_walk(directory, errno);
  for (;;) {
    errno = 0;
    // readdir is safe when no other thread reads the same stream, as here.
    dirent* entry = readdir(stream.get());  // NOLINT(concurrency-mt-unsafe)
    if (entry == nullptr) {
      if (errno != 0) fail_walk(directory, errno);
      return;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path path = directory / entry->d_name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat metadata;
      if (lstat(path.c_str(), &metadata) != 0) fail_walk(path, errno);
      type = S_ISDIR(metadata.st_mode) ? DT_DIR : S_ISREG(metadata.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      walk(path, candidates);
    } else if (type == DT_REG && has_jpeg_extension(name)) {
      candidates.push_back(std::move(path));
    }
  }
}

// The file path below the folder, component by component, as text with "/" separators.
std::optional<std::string> relative_text(const std::filesystem::path& folder,
                                         const std::filesystem::path& file) {
  auto file_part = file.begin();
  for (const std::filesystem::path& folder_part : folder) {
    if (folder_part.empty()) continue;  // the trailing separator of "dir/"
    if (file_part == file.end() || folder_part != *file_part) return std::nullopt;
    ++file_part;
  }
  std::string relative;
  for (; file_part != file.end(); ++file_part) {
    if (!relative.empty()) relative.push_back('/');
    relative += file_part->string();
  }
  // Bytes that are not UTF-8 become U+FFFD; a "\" inside a name becomes "/".
  relative = to_utf8_lossy(relative);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::uint64_t modified_millis(const struct stat& metadata) {
  FileTime modified = modification_time(metadata);
  if (modified.seconds < 0) {
    throw AppError::catalog("second time provided was later than self");
  }
  return static_cast<std::uint64_t>(modified.seconds) * 1000 +
         static_cast<std::uint64_t>(modified.nanoseconds) / 1'000'000;
}

}  // namespace

bool has_jpeg_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = file_name.substr(dot + 1);
  if (extension.size() != 3 && extension.size() != 4) return false;
  std::string lower;
  for (char c : extension) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return lower == "jpg" || lower == "jpeg";
}

std::string photo_key(std::string_view session_id, std::string_view relative_path,
                      std::uint64_t byte_length, std::uint64_t modified_at_millis) {
  std::string text;
  text.append(session_id);
  text.push_back('\0');
  text.append(relative_path);
  text.push_back('\0');
  text.append(std::to_string(byte_length));
  text.push_back('\0');
  text.append(std::to_string(modified_at_millis));
  return blake3_hex(text);
}

Json to_json(const ScannedPhoto& photo) {
  Json json = Json::object();
  json["photoKey"] = photo.photo_key;
  json["sequenceNumber"] = photo.sequence_number;
  json["displayName"] = photo.display_name;
  json["relativePath"] = photo.relative_path;
  json["width"] = photo.width;
  json["height"] = photo.height;
  json["byteLength"] = photo.byte_length;
  json["modifiedAtMillis"] = photo.modified_at_millis;
  json["orientation"] = photo.orientation;
  return json;
}

std::vector<ScannedPhoto> scan_folder(const std::string& session_id,
                                      const std::filesystem::path& folder_path) {
  struct stat folder_metadata;
  if (stat(folder_path.c_str(), &folder_metadata) != 0 || !S_ISDIR(folder_metadata.st_mode)) {
    throw AppError::catalog("PHOTO_FOLDER_NOT_FOUND");
  }

  std::vector<std::filesystem::path> candidates;
  walk(folder_path, candidates);

  // Sort keys: the lower-cased relative path ("" when it cannot be formed), compared naturally;
  // stable, so that equal keys keep the walk's order.
  struct Candidate {
    std::filesystem::path path;
    std::optional<std::string> relative;
    std::u32string sort_key;
  };
  std::vector<Candidate> ordered;
  ordered.reserve(candidates.size());
  for (std::filesystem::path& path : candidates) {
    std::optional<std::string> relative = relative_text(folder_path, path);
    std::u32string key = relative ? lowercase_scalars(*relative) : std::u32string();
    ordered.push_back({std::move(path), std::move(relative), std::move(key)});
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const Candidate& a, const Candidate& b) {
    return natural_compare(a.sort_key, b.sort_key) < 0;
  });

  std::vector<ScannedPhoto> photos;
  photos.reserve(ordered.size());
  for (Candidate& candidate : ordered) {
    struct stat metadata;
    if (stat(candidate.path.c_str(), &metadata) != 0) throw AppError::from_errno(errno);
    ScannedPhoto photo;
    photo.byte_length = static_cast<std::uint64_t>(metadata.st_size);
    photo.modified_at_millis = modified_millis(metadata);
    if (!candidate.relative) throw AppError::catalog("prefix not found");
    photo.relative_path = *candidate.relative;

    JpegHeader header = read_jpeg_header(candidate.path);
    photo.width = header.width;
    photo.height = header.height;
    photo.orientation = read_exif_orientation(candidate.path);

    photo.display_name = candidate.path.filename().string();
    if (!is_valid_utf8(photo.display_name)) throw AppError::catalog("PHOTO_FILENAME_INVALID");
    photo.photo_key =
        photo_key(session_id, photo.relative_path, photo.byte_length, photo.modified_at_millis);
    photo.sequence_number = photos.size() + 1;
    photo.file_path = std::move(candidate.path);
    photos.push_back(std::move(photo));
  }
  return photos;
}

}  // namespace kavri
