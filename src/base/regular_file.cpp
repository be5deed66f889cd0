/*
 * Opens paths only as regular files, refusing links, FIFOs and devices before any read can block,
 * and builds whole-file reads and stdio streams on that check. read_regular_file enforces a byte
 * cap twice: once from the metadata and once from what the reads actually deliver.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/app_error.h"

namespace kavri {

RegularFile::RegularFile(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from waiting.
  fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    // O_NOFOLLOW reports a final symbolic link as a loop; say what it really is.
    if (errno == ELOOP) throw AppError::io(std::string(kNotRegularFile) + ": a symbolic link");
    throw AppError::from_errno(errno);
  }
  if (fstat(fd_, &metadata_) != 0) {
    const int error = errno;
    // The descriptor is closed here because a destructor does not run when the constructor throws.
    close(fd_);
    throw AppError::from_errno(error);
  }
  if (!S_ISREG(metadata_.st_mode)) {
    close(fd_);
    throw AppError::io(std::string(kNotRegularFile));
  }
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

std::size_t RegularFile::read_some(char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t got = read(fd_, data + used, size - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::from_errno(errno);
    }
    // A zero-byte read means end of file; the caller learns of it from a count below size.
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return used;
}

FileStream open_regular_stream(const std::filesystem::path& path) {
  RegularFile file(path);
  // dup gives the stream its own descriptor: file closes the original at scope end, and fclose
  // closes the copy.
  const int fd = dup(file.fd());
  if (fd < 0) throw AppError::from_errno(errno);
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    throw AppError::from_errno(error);
  }
  return FileStream(stream, &std::fclose);
}

std::string_view read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                   std::vector<char>& buffer) {
  RegularFile file(path);
  auto too_large = [&] {
    return AppError::io("file is larger than the limit of " + std::to_string(max_bytes) + " bytes");
  };
  if (file.size() > max_bytes) throw too_large();
  // One byte more than the metadata says shows whether the file grew since.
  const std::size_t wanted = static_cast<std::size_t>(file.size()) + 1;
  if (buffer.size() < wanted) buffer.resize(wanted);
  std::size_t used = file.read_some(buffer.data(), buffer.size());
  // The cap is one byte past the limit, so a full read shows the limit was crossed; kNoSizeLimit
  // is kept as it is because max_bytes + 1 would overflow.
  const std::uint64_t cap = max_bytes == kNoSizeLimit ? kNoSizeLimit : max_bytes + 1;
  // With a limit of 100 and a reported size of 10, the buffer starts at 11 bytes; if a read fills
  // it, the buffer grows to 22, then 44, 88 and finally 101, and a full 101 bytes throws.
  while (used == buffer.size()) {
    if (used > max_bytes) throw too_large();
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() * 2, cap)));
    used += file.read_some(buffer.data() + used, buffer.size() - used);
  }
  if (used > max_bytes) throw too_large();
  return {buffer.data(), used};
}

}  // namespace kavri
