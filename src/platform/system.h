#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kavri {

// The few system facilities the core needs beyond files, each behind one function so that a port
// replaces these definitions and no caller (system_linux.cpp on Linux).

// Fills `bytes` from the system's secure random source (getrandom on Linux, arc4random_buf or
// SecRandomCopyBytes on macOS). Returns 0 or an errno.
int fill_secure_random(void* bytes, std::size_t count);

// A file's last modification time from its metadata (st_mtim on Linux, st_mtimespec on macOS).
struct FileTime {
  std::int64_t seconds;      // since the Unix epoch; negative before it
  std::int64_t nanoseconds;  // 0 to 999,999,999
};
FileTime modification_time(const struct stat& metadata);

// The logical processors this process may run on (its affinity mask where the system has one);
// 0 when unknown.
unsigned available_processors();

// Forces `files`, written and renamed into `directory`, and their names there to stable storage.
// Linux: one syncfs of the file system that holds `directory`, a single flush for any number of
// files; macOS: F_FULLFSYNC of each file, then of the directory. Returns 0 or an errno.
int flush_written_files(const std::filesystem::path& directory,
                        const std::vector<std::filesystem::path>& files);

// Exchanges two existing paths in one step (renameat2 with RENAME_EXCHANGE on Linux, renamex_np
// with RENAME_SWAP on macOS): a crash leaves each name on one whole directory, never on none.
// Returns 0 or an errno (EINVAL or ENOSYS where the file system cannot exchange).
int exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

// The bytes an unprivileged process may still write on the file system that holds `path`
// (statvfs's f_bavail × f_frsize). Returns 0 or an errno.
int free_disk_bytes(const std::filesystem::path& path, std::uint64_t& bytes);

// Moves the calling thread to the lowest scheduling class (SCHED_IDLE on Linux,
// QOS_CLASS_BACKGROUND on macOS): it runs only when nothing else wants a processor. Best effort.
void run_at_idle_priority();

// Lowers the calling thread's priority (a niceness of 10 on Linux): it yields to interactive
// work when the processors are busy but still gets its share, so it is never starved. Best effort.
void run_at_background_priority();

// Keeps freed memory in the process instead of handing it back to the kernel after every
// command. The snapshot that answers every hide allocates a few hundred KiB; faulting those pages
// in afresh each time tripled its cost. A no-op where the allocator has no such setting.
void tune_allocator();

}  // namespace kavri
