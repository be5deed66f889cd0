#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_write.h"

namespace kavri {

// Linux's fsync also flushes the drive's write cache: it is the strongest sync there.
int full_sync(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result == -1 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link is refused just as well when the name is taken.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace kavri
