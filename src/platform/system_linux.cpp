/*
 * Linux definitions of the platform functions declared in system.h, each a thin wrapper around one
 * system or library call. Calls that can be interrupted (getrandom, syncfs) are retried on EINTR;
 * other failures come back as errno, except that the two priority setters discard theirs and
 * available_processors falls back to the hardware count.
 */
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/system.h"

namespace kavri {

int fill_secure_random(void* bytes, std::size_t count) {
  auto* cursor = static_cast<unsigned char*>(bytes);
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop advances by `got` until all
  // `count` bytes are filled; a count of 0 returns 0 without any call.
  while (filled < count) {
    ssize_t got = getrandom(cursor + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

FileTime modification_time(const struct stat& metadata) {
  return {metadata.st_mtim.tv_sec, metadata.st_mtim.tv_nsec};
}

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may use, e.g. 4 under taskset on an
  // 8-processor machine; if the call fails, the machine's total is used, which may itself be 0.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

int flush_written_files(const std::filesystem::path& directory,
                        const std::vector<std::filesystem::path>& /*files*/) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = 0;
  // syncfs flushes the whole file system that holds `directory`, so the file list is not needed;
  // the descriptor is closed whether or not the sync succeeds.
  while (syncfs(fd) != 0) {
    if (errno != EINTR) {
      result = errno;
      break;
    }
  }
  close(fd);
  return result;
}

int exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second) {
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return errno;
  }
  return 0;
}

int free_disk_bytes(const std::filesystem::path& path, std::uint64_t& bytes) {
  struct statvfs info;
  if (statvfs(path.c_str(), &info) != 0) return errno;
  // Multiplying in 64 bits keeps the product from overflowing on large disks.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return 0;
}

void run_at_idle_priority() {
  sched_param parameters{};
  parameters.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
}

void run_at_background_priority() {
  // On Linux a niceness set for a thread's own id applies to that thread alone.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

// Called once at start-up, before any other thread exists.
void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);   // NOLINT(concurrency-mt-unsafe)
  mallopt(M_TRIM_THRESHOLD, 128 << 20);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace kavri
