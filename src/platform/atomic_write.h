#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

// Durable file writing. full_sync and rename_without_replacing are the system's part (defined in
// atomic_write_linux.cpp on Linux, by a port's own file elsewhere); the rest is portable POSIX.

// Forces a file's data to stable storage with the strongest flush the system offers
// (F_FULLFSYNC on macOS, fsync elsewhere), retrying while interrupted. Returns 0 or an errno.
int full_sync(int fd);

// Forces a directory's entries (renames, new names) to stable storage. Failures are ignored:
// some file systems cannot sync a directory, and the data itself is already safe.
void sync_directory(const std::filesystem::path& directory);

// Creates `path` exclusively for writing with permission bits 0666 (before the umask).
// Returns the descriptor, or -1 with errno set.
int create_exclusive(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, repeating partial writes. Returns 0 or an errno.
int write_all(int fd, const void* bytes, std::size_t size);

// The one scheme for temporary siblings, so the stale-temporary sweep recognises every writer's:
// ".{name}.{pid}.{n}.tmp", where `pid` is the writing process and `n` tells its names apart.
std::string temporary_name(std::string_view name, std::int64_t pid, std::uint64_t n);

// The writing process's id when `file_name` has the form temporary_name makes, nothing otherwise.
std::optional<std::int64_t> temporary_name_writer(std::string_view file_name);

// An exclusively created temporary sibling ".{name}.{pid}.{n}.tmp" in `directory`, open for
// writing. Throws AppError: Export "无法创建导出临时文件" when 100 names are taken, Io otherwise.
struct TemporaryFile {
  int fd;
  std::filesystem::path path;
};
TemporaryFile create_temporary_sibling(const std::filesystem::path& directory,
                                       const std::string& name);

// Renames `from` to `to` in one step only when nothing is named `to` (EEXIST otherwise), so that
// a file that appeared meanwhile is never replaced (renameat2 with RENAME_NOREPLACE on Linux,
// renamex_np with RENAME_EXCL on macOS). Returns 0 or an errno.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether an atomic write may replace a file that already has the target's name.
enum class ExistingTarget { Replace, Keep };

// Replaces `target` (a file inside `directory`) with exactly `bytes`: the bytes go to an
// exclusively created temporary sibling ".{name}.{pid}.{n}.tmp", are forced to stable storage and
// renamed over the target, so a reader sees either the old or the new file, never a part; then
// the directory is synced, so that the rename survives a power cut.
// Throws AppError: Export "导出文件名无效" when the target has no usable name, Export
// "无法创建导出临时文件" when 100 temporary names are taken, Io for system failures. On failure
// the temporary is removed and the target is untouched. With ExistingTarget::Keep an existing
// target fails the write with Export "已有同名文件，未覆盖：{name}" and stays as it was.
void atomic_write_file(const std::filesystem::path& directory, const std::filesystem::path& target,
                       std::string_view bytes, ExistingTarget existing = ExistingTarget::Replace);

}  // namespace kavri
