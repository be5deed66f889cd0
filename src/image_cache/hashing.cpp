#include "image_cache/hashing.h"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/app_error.h"

namespace kavri {
namespace {

std::string to_hex(const std::uint8_t* digest, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// Closes the descriptor on every path out of hash_cache_file.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return to_hex(digest.data(), digest.size());
}

CacheEntry hash_cache_file(const std::filesystem::path& path) {
  struct stat metadata;
  if (stat(path.c_str(), &metadata) != 0) throw AppError::from_errno(errno);

  FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw AppError::from_errno(errno);

  constexpr std::size_t kReadSize = 64 * 1024;
  alignas(64) static thread_local std::array<std::uint8_t, kReadSize> buffer;
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (;;) {
    ssize_t got = read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::from_errno(errno);
    }
    if (got == 0) break;
    blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(got));
  }
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return CacheEntry{path.string(), static_cast<std::uint64_t>(metadata.st_size),
                    to_hex(digest.data(), digest.size())};
}

}  // namespace kavri
