/*
 * Copies a session's kept originals into a staff-chosen folder, then writes the notes CSV beside
 * them. Before the first byte is written, copy_kept_originals validates the folder and CSV name.
 * plan_copies then matches each kept snapshot photo to a fresh scan by photo_key and confines its
 * target below the folder. refuse_taken_names and check_free_space run last among the checks.
 * copy_one then moves each photo through a temporary sibling: copy_to_temporary streams and hashes
 * it, the copy is reread and compared, and it is renamed without replacement. The directory is
 * synced, and a progress event is emitted after each copy.
 */
#include "commands/original_copy.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "base/app_error.h"
#include "base/regular_file.h"
#include "image_cache/hashing.h"
#include "image_cache/scan.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace kavri {
namespace {

constexpr const char* kProgressEvent = "export://progress";

struct PlannedCopy {
  ScannedPhoto photo;
  std::filesystem::path target;
};

AppError refused(std::string detail) { return AppError::export_failed(std::move(detail)); }

// The folder as an existing, absolute directory (the argument reader already refused a NUL).
std::filesystem::path checked_target_folder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') {
    throw refused("请选择导出文件夹");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) throw refused("导出文件夹不存在");
  // Resolves "." and ".." and symlinks that exist, so the is_inside test against the canonical
  // source folder compares like with like.
  return std::filesystem::weakly_canonical(folder, error);
}

void check_csv_name(const std::string& name) {
  // The name must have no '/', must not start with '.', and needs at least one character before
  // ".csv". Case matters here, so "A.CSV" is refused.
  const bool bare = name.find('/') == std::string::npos && !name.starts_with('.') &&
                    name.size() > 4 && name.ends_with(".csv");
  if (!bare) throw refused("导出文件名无效");
}

// Compares path components, not text. With outer "/a/b", inner "/a/b/c" and "/a/b" are inside, but
// "/a/bc" is not, because "bc" differs from "b".
bool is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto outer_part = outer.begin();
  auto inner_part = inner.begin();
  for (; outer_part != outer.end(); ++outer_part, ++inner_part) {
    if (outer_part->empty()) continue;  // the trailing separator of "dir/"
    if (inner_part == inner.end() || *inner_part != *outer_part) return false;
  }
  return true;
}

// A relative path from the scan names a file below the folder; refuse anything else rather than
// write outside the folder staff chose.
std::filesystem::path confined(const std::filesystem::path& folder, const std::string& relative) {
  std::filesystem::path path(relative);
  if (relative.empty() || path.is_absolute()) throw refused("原片路径无效");
  for (const std::filesystem::path& part : path) {
    // Any "." or ".." component is refused, even where it would still resolve below the folder, as
    // in "x/../y".
    if (part == ".." || part == ".") throw refused("原片路径无效");
  }
  return folder / path;
}

std::string byte_text(std::uint64_t bytes) {
  // Uses decimal gigabytes with one decimal place: 1,500,000,000 bytes reads "1.5 GB".
  const double gigabytes = static_cast<double>(bytes) / 1e9;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f GB", gigabytes);
  return text.data();
}

void check_free_space(const std::filesystem::path& folder, std::uint64_t needed) {
  std::uint64_t available = 0;
  if (free_disk_bytes(folder, available) != 0) return;  // unknown: the writes themselves will tell
  if (available < needed) {
    throw refused("磁盘空间不足：需要 " + byte_text(needed) + "，可用 " + byte_text(available));
  }
}

AppError write_failure(int error) {
  // Out-of-space and quota errors get a message for staff. Every other errno keeps its system
  // text.
  return error == ENOSPC || error == EDQUOT ? refused("磁盘空间不足，复制未完成")
                                            : AppError::from_errno(error);
}

// Streams the source into an exclusively created temporary beside the target, hashing what was
// read; answers the source's digest.
std::string copy_to_temporary(const ScannedPhoto& photo, const TemporaryFile& temporary) {
  RegularFile source(photo.file_path);
  // The open file's metadata must still match what the scan recorded, so a photo changed since
  // planning is refused before any byte is copied.
  if (!matches_scanned_file(photo, source.metadata())) {
    throw refused("原片在复制时被改动：" + photo.relative_path);
  }
  constexpr std::size_t kReadSize = 1024 * 1024;
  // One 1 MiB buffer per thread is reused across photos.
  static thread_local std::vector<char> buffer(kReadSize);
  Blake3Stream digest;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = source.read_some(buffer.data(), buffer.size());
    digest.update(buffer.data(), got);
    total += got;
    if (int error = write_all(temporary.fd, buffer.data(), got); error != 0) {
      throw write_failure(error);
    }
    // A read shorter than the buffer is taken as the end of the file. The byte total is then
    // checked against the scanned length, so a source that grew or shrank is refused.
    if (got < buffer.size()) break;
  }
  if (total != photo.byte_length) throw refused("原片在复制时被改动：" + photo.relative_path);
  // Data is forced to stable storage before the caller closes the file and reads it back.
  if (int error = full_sync(temporary.fd); error != 0) throw write_failure(error);
  return digest.hex();
}

void copy_one(const PlannedCopy& copy) {
  const std::filesystem::path directory = copy.target.parent_path();
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw write_failure(error.value());
  TemporaryFile temporary = create_temporary_sibling(directory, copy.target.filename().string());
  try {
    const std::string source_digest = copy_to_temporary(copy.photo, temporary);
    const int fd = temporary.fd;
    // The fd is cleared before close, so the catch block below cannot close it a second time.
    temporary.fd = -1;
    if (close(fd) != 0) throw write_failure(errno);
    // The closed temporary is rehashed from disk. This catches a difference between the bytes read
    // from the source and the bytes that landed.
    if (hash_cache_file(temporary.path).blake3 != source_digest) {
      throw refused("复制校验失败：" + copy.photo.relative_path);
    }
    // The temporary shares the target's directory, so the rename stays in one directory. A target
    // that appeared since refuse_taken_names ran is reported, not overwritten.
    if (int failure = rename_without_replacing(temporary.path, copy.target); failure != 0) {
      if (failure == EEXIST) throw refused("导出文件夹中已有同名文件：" + copy.photo.relative_path);
      throw AppError::from_errno(failure);
    }
  } catch (...) {
    if (temporary.fd >= 0) close(temporary.fd);
    // Any failure removes the temporary file before the error propagates. Copies that already
    // completed are left in place.
    unlink(temporary.path.c_str());
    throw;
  }
  // Runs only after a successful rename, so the new name itself survives a crash.
  sync_directory(directory);
}

// The kept photos as the folder holds them now, each with its target. A kept photo that the scan
// no longer finds under its key was changed or removed since the session began.
std::vector<PlannedCopy> plan_copies(Store& store, const OriginalCopyRequest& request,
                                     const std::filesystem::path& target) {
  const LocalSessionSnapshot snapshot = store.read_snapshot(request.session_id);
  const SessionSource source = store.read_session_source(request.session_id);
  std::error_code error;
  if (!source.folder_path || !std::filesystem::is_directory(*source.folder_path, error)) {
    throw refused("找不到本单的原片文件夹");
  }
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(*source.folder_path, error);
  // This also refuses a target that equals the source folder.
  if (is_inside(target, folder)) throw refused("不能导出到原片文件夹内");

  std::vector<ScannedPhoto> scanned =
      scan_folder(request.session_id, folder, source.excluded_paths);
  std::vector<PlannedCopy> plan;
  for (const SnapshotPhoto& kept : snapshot.photos) {
    if (kept.state != "kept") continue;
    auto found = std::find_if(scanned.begin(), scanned.end(), [&](const ScannedPhoto& photo) {
      return photo.photo_key == kept.photo_key;
    });
    // The first kept photo missing from the scan refuses the whole export before any copy starts.
    if (found == scanned.end()) throw refused("原片已改动或不在原处：" + kept.display_name);
    plan.push_back({*found, confined(target, found->relative_path)});
  }
  return plan;
}

void refuse_taken_names(const std::vector<PlannedCopy>& plan, const std::filesystem::path& csv) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling symlink counts as taken. Any status other
  // than not_found, including an error, refuses.
  if (std::filesystem::symlink_status(csv, error).type() != std::filesystem::file_type::not_found) {
    throw refused("导出文件夹中已有同名文件：" + csv.filename().string());
  }
  for (const PlannedCopy& copy : plan) {
    if (std::filesystem::symlink_status(copy.target, error).type() !=
        std::filesystem::file_type::not_found) {
      throw refused("导出文件夹中已有同名文件：" + copy.photo.relative_path);
    }
  }
}

}  // namespace

OriginalCopyResult copy_kept_originals(Store& store, EventSink& events,
                                       const OriginalCopyRequest& request) {
  const std::filesystem::path target = checked_target_folder(request.target_folder);
  check_csv_name(request.csv_file_name);
  const std::vector<PlannedCopy> plan = plan_copies(store, request, target);
  const std::filesystem::path csv = target / request.csv_file_name;
  refuse_taken_names(plan, csv);

  OriginalCopyResult result;
  for (const PlannedCopy& copy : plan) result.bytes += copy.photo.byte_length;
  // The space needed is the sum of the scanned photo sizes plus the CSV length. For example, 2
  // photos of 3 GB and a 1 KB CSV need just over 6 GB.
  check_free_space(target, result.bytes + request.csv_content.size());

  auto progress = [&](std::uint64_t completed) {
    events.emit(
        kProgressEvent,
        Json{{"sessionId", request.session_id}, {"completed", completed}, {"total", plan.size()}});
  };
  // Progress 0 is emitted before any copy, then each count after its photo is finished. `total` is
  // the planned count.
  progress(0);
  for (const PlannedCopy& copy : plan) {
    copy_one(copy);
    progress(++result.copied);
  }
  // The CSV comes last and, with Keep, does not replace an existing file, so its presence marks
  // that every copy finished.
  atomic_write_file(target, csv, request.csv_content, ExistingTarget::Keep);
  result.csv_path = csv.string();
  return result;
}

}  // namespace kavri
