// Any bytes as a JPEG header and as an EXIF block: the readers must answer, never crash or read
// outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_cache/jpeg_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kavri::exif_orientation_from_app1(bytes);
  if (auto segments = kavri::parse_jpeg_header(bytes)) {
    for (const kavri::JpegSegment& segment : *segments) {
      // Every segment lies inside the input.
      if (segment.payload.data() < bytes.data() ||
          segment.payload.data() + segment.payload.size() > bytes.data() + bytes.size()) {
        __builtin_trap();
      }
    }
    (void)kavri::exif_orientation_from_segments(*segments);
  }
  return 0;
}
