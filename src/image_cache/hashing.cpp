/*
 * Computes BLAKE3 digests as lowercase hex, either of bytes in memory or of a cache file read in
 * pieces. Both paths feed a Blake3Stream and format its 32-byte output through to_hex.
 * hash_cache_file checks the size limit twice: once against the file's metadata and again as bytes
 * arrive.
 */
#include "image_cache/hashing.h"

#include <blake3.h>

#include <array>
#include <string>

#include "base/app_error.h"
#include "base/regular_file.h"

namespace kavri {
namespace {

std::string to_hex(const std::uint8_t* digest, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble goes first, so byte 0xA7 becomes "a7".
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::string Blake3Stream::hex() const {
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest;
  blake3_hasher_finalize(&hasher_, digest.data(), digest.size());
  return to_hex(digest.data(), digest.size());
}

std::string blake3_hex(std::string_view bytes) {
  Blake3Stream stream;
  stream.update(bytes.data(), bytes.size());
  return stream.hex();
}

CacheEntry hash_cache_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  RegularFile file(path);
  auto too_large = [&] {
    return AppError::io("file is larger than the recorded " + std::to_string(max_bytes) + " bytes");
  };
  if (file.size() > max_bytes) throw too_large();

  constexpr std::size_t kReadSize = 64 * 1024;
  // Each thread reuses one buffer across calls instead of putting 64 KiB on the stack.
  alignas(64) static thread_local std::array<char, kReadSize> buffer;
  Blake3Stream stream;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = file.read_some(buffer.data(), buffer.size());
    total += got;
    // The limit is also checked during reading, so a file that grows after its size was taken is
    // refused.
    if (total > max_bytes) throw too_large();
    stream.update(buffer.data(), got);
    // A short read ends the loop; a 128 KiB file takes three reads: 64 KiB, 64 KiB, then 0.
    if (got < buffer.size()) break;
  }
  return CacheEntry{path.string(), file.size(), stream.hex()};
}

}  // namespace kavri
