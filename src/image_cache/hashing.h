#pragma once

#include <blake3.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace kavri {

// One derived file of the cache: where it is, how long it is and its BLAKE3 digest.
struct CacheEntry {
  std::string path;
  std::uint64_t byte_length = 0;
  std::string blake3;  // 64 lowercase hexadecimal characters

  bool operator==(const CacheEntry&) const = default;
};

// BLAKE3 of bytes that arrive in pieces (a file copied in reads), as 64 lowercase hex characters.
class Blake3Stream {
 public:
  Blake3Stream() { blake3_hasher_init(&hasher_); }
  void update(const char* data, std::size_t size) { blake3_hasher_update(&hasher_, data, size); }
  std::string hex() const;

 private:
  blake3_hasher hasher_;
};

// BLAKE3 of `bytes` (32-byte output) as 64 lowercase hexadecimal characters.
std::string blake3_hex(std::string_view bytes);

// The entry of an existing regular file: its size from the metadata and its digest from reading
// it in 64 KiB pieces. A symbolic link, a FIFO or a device is refused without being read, and so
// is a file longer than `max_bytes` (by its metadata or by what the reads deliver). Throws
// AppError::Io when the file cannot be inspected, opened or read, or is refused.
CacheEntry hash_cache_file(const std::filesystem::path& path,
                           std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace kavri
