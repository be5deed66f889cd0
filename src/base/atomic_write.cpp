/*
 * Replaces files durably on POSIX: the bytes go to a fresh temporary beside the target, are
 * flushed, renamed over the target, and then the directory is flushed. The helpers return errno
 * values instead of throwing, so atomic_write_file can remove the temporary before it throws one
 * AppError. read_whole_file reads until end of file instead of trusting the size from fstat.
 */
#include "base/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/app_error.h"
#include "base/unicode_text.h"

namespace kavri {

int full_sync(int fd) {
  int result;
#ifdef F_FULLFSYNC
  do {
    result = fcntl(fd, F_FULLFSYNC);
  } while (result == -1 && errno == EINTR);
#else
  do {
    result = fsync(fd);
  } while (result == -1 && errno == EINTR);
#endif
  // errno is read right after the failing call, before anything else can change it.
  return result == 0 ? 0 : errno;
}

void sync_directory(const std::filesystem::path& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An unopenable directory is ignored in the same way as a failed sync.
  if (fd < 0) return;
  (void)full_sync(fd);
  close(fd);
}

int create_exclusive(const std::filesystem::path& path) {
  // O_EXCL makes open fail with EEXIST when the name is taken, which is how atomic_write_file
  // finds a free temporary name.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int write_all(int fd, const void* bytes, std::size_t size) {
  const char* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, cursor, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked for; advance past them and loop for the rest.
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

void atomic_write_file(const std::filesystem::path& directory, const std::filesystem::path& target,
                       std::string_view bytes) {
  std::string name = target.filename().string();
  // An empty name, "." or ".." names no file to replace; names that are not UTF-8 are refused as
  // well.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    throw AppError::export_failed("导出文件名无效");
  }

  constexpr int kTemporaryNames = 100;
  // For "a.jpg" in process 42 the candidates run from ".a.jpg.42.0.tmp" to ".a.jpg.42.99.tmp"; the
  // pid keeps processes apart.
  const std::string prefix = "." + name + "." + std::to_string(getpid()) + ".";
  std::filesystem::path temporary;
  int fd = -1;
  for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
    temporary = directory / (prefix + std::to_string(n) + ".tmp");
    fd = create_exclusive(temporary);
    // Only a taken name moves on to the next n; any other failure ends the search at once.
    if (fd < 0 && errno != EEXIST) throw AppError::from_errno(errno);
  }
  if (fd < 0) throw AppError::export_failed("无法创建导出临时文件");

  int error = write_all(fd, bytes.data(), bytes.size());
  if (error == 0) error = full_sync(fd);
  // close always runs to release the descriptor, but its failure counts only when nothing earlier
  // failed.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw AppError::from_errno(error);
  }
  // The rename itself lives in the directory: without this, a power cut can bring the old file
  // back.
  sync_directory(directory);
}

std::string_view read_whole_file(const std::filesystem::path& path, std::vector<char>& buffer) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AppError::from_errno(errno);
  struct stat metadata;
  if (fstat(fd, &metadata) != 0) {
    int error = errno;
    close(fd);
    throw AppError::from_errno(error);
  }
  std::size_t expected = static_cast<std::size_t>(metadata.st_size);
  // One byte beyond the size, so that a file grown since fstat fills the buffer and triggers the
  // doubling below.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);  // the file grew meanwhile
    ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      throw AppError::from_errno(error);
    }
    // A read of zero bytes marks the end of the file.
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  return {buffer.data(), used};
}

}  // namespace kavri
