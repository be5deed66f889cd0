#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kavri {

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

// Replaces `target` (a file inside `directory`) with exactly `bytes`: the bytes go to an
// exclusively created temporary sibling ".{name}.{pid}.{n}.tmp", are forced to stable storage and
// renamed over the target, so a reader sees either the old or the new file, never a part; then
// the directory is synced, so that the rename survives a power cut.
// Throws AppError: Export "导出文件名无效" when the target has no usable name, Export
// "无法创建导出临时文件" when 100 temporary names are taken, Io for system failures. On failure
// the temporary is removed and the target is untouched.
void atomic_write_file(const std::filesystem::path& directory, const std::filesystem::path& target,
                       std::string_view bytes);

// Reads a whole file into `buffer` (reused between calls, grown as needed) and returns the bytes
// read; `Io` with the system's text on failure.
std::string_view read_whole_file(const std::filesystem::path& path, std::vector<char>& buffer);

}  // namespace kavri
