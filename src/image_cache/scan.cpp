/*
 * Builds a session's photo catalog from a folder. walk gathers regular JPEG files depth first, and
 * relative_text turns each one into a "/"-separated path below the folder. Clashing paths are
 * refused, and the candidates are stable-sorted naturally by lower-cased path. scan_candidate then
 * stats each file, reads its JPEG header and EXIF orientation, and keys it. Any failure aborts the
 * whole scan, with the photo's path appended to the error.
 */
#include "image_cache/scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/app_error.h"
#include "base/unicode_text.h"
#include "image_cache/hashing.h"
#include "image_cache/jpeg_codec.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/natural_order.h"
#include "platform/system.h"

namespace kavri {
namespace {

// Puts the failing path and the system's text for the errno into one message.
[[noreturn]] void fail_walk(const std::filesystem::path& path, int error_number) {
  throw AppError::catalog("IO error for operation on " + path.string() + ": " +
                          system_error_text(error_number));
}

// Depth first, entries in the order the file system lists them; links are never followed
// below the folder itself.
void walk(const std::filesystem::path& directory, std::vector<std::filesystem::path>& candidates) {
  // closedir runs as the deleter on every exit, including each throw below.
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), &closedir);
  if (!stream) fail_walk(directory, errno);
  for (;;) {
    // readdir returns null both at the end of the stream and on error, so errno is cleared first
    // and tested on a null return to tell the two apart.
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
    // When the file system does not report a type, lstat is used instead of stat so that a symlink
    // is not followed; anything neither directory nor regular counts as a link and is skipped.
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
  // Matches the folder's components against the file's. For example, folder "/p/shots/" and file
  // "/p/shots/a/b.jpg" leave "a/b.jpg"; a component that differs answers nullopt.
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
  // On POSIX a "\" is an ordinary name character; turning it into "/" lets "a\b.jpg" collide with
  // "a/b.jpg", which the duplicate check then catches.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::uint64_t modified_millis(const struct stat& metadata) {
  FileTime modified = modification_time(metadata);
  // Negative seconds would wrap in the unsigned cast, so they are refused. For example, 1 s and
  // 999,999,999 ns give 1999 ms.
  if (modified.seconds < 0) {
    throw AppError::catalog("second time provided was later than self");
  }
  return static_cast<std::uint64_t>(modified.seconds) * 1000 +
         static_cast<std::uint64_t>(modified.nanoseconds) / 1'000'000;
}

// Fails when two candidates have the same relative path: they would get one key, and the session
// would hold one photo for two files.
void refuse_shared_relative_paths(const std::vector<std::filesystem::path>& paths,
                                  const std::vector<std::optional<std::string>>& relatives) {
  // The keys are views into `relatives`, which outlives the map.
  std::unordered_map<std::string_view, std::size_t> first_with;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A candidate without a relative path is skipped here; it fails later in scan_candidate.
    if (!relatives[i]) continue;
    // emplace keeps the existing entry, so `found` names the first candidate with this path, and
    // the message lists it first.
    auto [found, inserted] = first_with.emplace(*relatives[i], i);
    if (inserted) continue;
    throw AppError::catalog(
        "PHOTO_PATH_DUPLICATE: " + to_utf8_lossy(paths[found->second].string()) + " and " +
        to_utf8_lossy(paths[i].string()) + " have the same relative path " + *relatives[i]);
  }
}

}  // namespace

bool matches_scanned_file(const ScannedPhoto& photo, const struct stat& metadata) {
  // Tested first, so that a negative time answers false instead of reaching modified_millis, which
  // throws.
  if (modification_time(metadata).seconds < 0) return false;
  return static_cast<std::uint64_t>(metadata.st_size) == photo.byte_length &&
         modified_millis(metadata) == photo.modified_at_millis;
}

AppError for_photo(const AppError& error, std::string_view relative_path) {
  return AppError(error.kind(), error.detail() + " (photo: " + std::string(relative_path) + ")");
}

bool has_jpeg_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  // A leading dot, as in ".jpg", is a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = file_name.substr(dot + 1);
  if (extension.size() != 3 && extension.size() != 4) return false;
  std::string lower;
  // Only ASCII letters are lowered, by adding 32.
  for (char c : extension) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return lower == "jpg" || lower == "jpeg";
}

std::string photo_key(std::string_view session_id, std::string_view relative_path,
                      std::uint64_t byte_length, std::uint64_t modified_at_millis) {
  // NUL separators keep the fields apart: session "ab" with path "c" hashes differently from "a"
  // with "bc".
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

namespace {

// The record of one candidate, all but its sequence number.
ScannedPhoto scan_candidate(const std::string& session_id, std::filesystem::path& path,
                            const std::optional<std::string>& relative) {
  struct stat metadata;
  if (stat(path.c_str(), &metadata) != 0) throw AppError::from_errno(errno);
  ScannedPhoto photo;
  photo.byte_length = static_cast<std::uint64_t>(metadata.st_size);
  photo.modified_at_millis = modified_millis(metadata);
  // Size and time are read before this check, so a stat failure is reported ahead of a missing
  // relative path.
  if (!relative) throw AppError::catalog("prefix not found");
  photo.relative_path = *relative;

  // The header and the orientation are each read through the path, not from the stat above.
  JpegHeader header = read_jpeg_header(path);
  photo.width = header.width;
  photo.height = header.height;
  photo.orientation = read_exif_orientation(path);

  photo.display_name = path.filename().string();
  // The display name must be valid UTF-8, while the relative path was made lossy instead.
  if (!is_valid_utf8(photo.display_name)) throw AppError::catalog("PHOTO_FILENAME_INVALID");
  photo.photo_key =
      photo_key(session_id, photo.relative_path, photo.byte_length, photo.modified_at_millis);
  // The move comes last, after every step that can throw, so the caller's catch can still print
  // the path.
  photo.file_path = std::move(path);
  return photo;
}

}  // namespace

std::vector<ScannedPhoto> scan_folder(const std::string& session_id,
                                      const std::filesystem::path& folder_path,
                                      const std::vector<std::string>& excluded_paths) {
  struct stat folder_metadata;
  // stat follows a link given as the folder itself; only links below it are ignored.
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
  std::vector<std::optional<std::string>> relatives;
  relatives.reserve(candidates.size());
  for (const std::filesystem::path& path : candidates) {
    relatives.push_back(relative_text(folder_path, path));
  }
  // Checked in walk order before sorting, so it runs over all candidates, excluded ones included.
  refuse_shared_relative_paths(candidates, relatives);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::u32string key = relatives[i] ? lowercase_scalars(*relatives[i]) : std::u32string();
    ordered.push_back({std::move(candidates[i]), std::move(relatives[i]), std::move(key)});
  }
  // The sort is stable, so keys that compare equal, such as "A.jpg" and "a.jpg" once lower-cased,
  // keep the walk's order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Candidate& a, const Candidate& b) {
    return natural_compare(a.sort_key, b.sort_key) < 0;
  });

  std::vector<ScannedPhoto> photos;
  photos.reserve(ordered.size());
  std::uint64_t place = 0;
  for (Candidate& candidate : ordered) {
    // The place is counted before the exclusion test, so excluded files still use up a number.
    // With three files and the second one excluded, the numbers are 1 and 3.
    ++place;
    if (candidate.relative && std::find(excluded_paths.begin(), excluded_paths.end(),
                                        *candidate.relative) != excluded_paths.end()) {
      continue;
    }
    try {
      photos.push_back(scan_candidate(session_id, candidate.path, candidate.relative));
    } catch (const AppError& error) {
      // The relative path is preferred; without one, the full path is shown in lossy UTF-8.
      throw for_photo(
          error, candidate.relative ? *candidate.relative : to_utf8_lossy(candidate.path.string()));
    }
    // scan_candidate leaves the sequence number unset, so it is filled in here.
    photos.back().sequence_number = place;
  }
  return photos;
}

}  // namespace kavri
