#pragma once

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

// BLAKE3 of `bytes` (32-byte output) as 64 lowercase hexadecimal characters.
std::string blake3_hex(std::string_view bytes);

// The entry of an existing regular file: its size from the metadata and its digest from reading
// it in 64 KiB pieces. A symbolic link, a FIFO or a device is refused without being read, and so
// is a file longer than `max_bytes` (by its metadata or by what the reads deliver). Throws
// AppError::Io when the file cannot be inspected, opened or read, or is refused.
CacheEntry hash_cache_file(const std::filesystem::path& path,
                           std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace kavri
