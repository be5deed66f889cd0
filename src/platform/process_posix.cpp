#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

namespace kavri {

bool process_is_running(std::int64_t pid) {
  // 0 and negative ids name process groups for kill(); they are never a file's writer.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

void restart_this_process(char* const* argv, char* const* envp) {
  // By the program's own path, so that the process keeps its name ("exe" otherwise); by the
  // link itself when the file has gone (replaced by an upgrade while running).
  std::error_code unreadable;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unreadable);
  if (!unreadable && std::filesystem::exists(program, unreadable)) {
    execve(program.c_str(), argv, envp);
  }
  execve("/proc/self/exe", argv, envp);
}

bool keep_across_restart(int fd, bool kept) {
  if (fd <= STDERR_FILENO) return false;
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1) return false;
  return fcntl(fd, F_SETFD, kept ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC) != -1;
}

}  // namespace kavri
