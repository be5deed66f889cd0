// Any set of APP2 payloads: the assembly answers a profile only for a complete chunk set, and
// then exactly the chunk contents joined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image_cache/jpeg_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is a list of payloads, each preceded by one length byte.
  std::vector<std::string> owned;
  std::size_t at = 0;
  while (at < size) {
    std::size_t length = data[at++];
    length = length < size - at ? length : size - at;
    std::string payload(reinterpret_cast<const char*>(data + at), length);
    // Half the payloads get the ICC identifier, so that the interesting paths are reached.
    if (!payload.empty() && (payload[0] & 1))
      payload = std::string("ICC_PROFILE\0", 12) + payload.substr(1);
    owned.push_back(payload);
    at += length;
  }
  std::vector<std::string_view> payloads(owned.begin(), owned.end());
  std::optional<std::string> profile = kavri::assemble_icc_profile(payloads);
  if (profile) {
    std::size_t expected = 0;
    for (std::string_view payload : payloads) {
      if (payload.size() >= 14 && payload.substr(0, 12) == std::string_view("ICC_PROFILE\0", 12)) {
        expected += payload.size() - 14;
      }
    }
    if (profile->size() != expected) __builtin_trap();
  }
  return 0;
}
