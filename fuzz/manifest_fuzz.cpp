// Any text as a manifest: it is either refused with a Cache error or read, and what is read
// encodes and reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/app_error.h"
#include "image_cache/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kavri::StoredSessionCacheManifest manifest;
  try {
    manifest = kavri::decode_manifest(text);
  } catch (const kavri::AppError& error) {
    if (error.kind() != kavri::AppError::Kind::Cache) __builtin_trap();
    return 0;
  }
  std::string encoded;
  try {
    encoded = kavri::encode_manifest(manifest);
  } catch (const kavri::AppError&) {
    return 0;  // strings that are not UTF-8 cannot be written back
  }
  kavri::StoredSessionCacheManifest again = kavri::decode_manifest(encoded);
  if (again.session_id != manifest.session_id || again.photos != manifest.photos) __builtin_trap();
  return 0;
}
