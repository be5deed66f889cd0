#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri {

// How RegularFile's refusal of a path that names something else begins.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// A file opened for reading that is known to be a regular file. It is opened without following a
// final symbolic link and without blocking, then checked with fstat, so that a FIFO, a device or
// a link to one put in a file's place is refused at once instead of hanging or never ending.
class RegularFile {
 public:
  // Throws AppError::io with the system's text, or a text beginning with kNotRegularFile.
  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  int fd() const { return fd_; }
  // Hands the descriptor to the caller, who closes it; this object no longer does.
  int release() { return std::exchange(fd_, -1); }
  // The metadata of the opened file (not of whatever the path names later).
  const struct stat& metadata() const { return metadata_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(metadata_.st_size); }

  // Reads into `data` until `size` bytes are read or the file ends; answers the count. Throws
  // AppError::io on a read failure.
  std::size_t read_some(char* data, std::size_t size);

 private:
  int fd_ = -1;
  struct stat metadata_ {};
};

using FileStream = std::unique_ptr<FILE, int (*)(FILE*)>;

// A stdio stream over a regular file opened as RegularFile opens it. Throws AppError::io.
FileStream open_regular_stream(const std::filesystem::path& path);

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Reads a whole regular file into `buffer` (reused between calls) and answers the bytes. A file
// longer than `max_bytes`, by its metadata or by what the reads deliver, is refused with
// AppError::io, so that a file that keeps growing cannot make the read endless.
std::string_view read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                   std::vector<char>& buffer);

}  // namespace kavri
