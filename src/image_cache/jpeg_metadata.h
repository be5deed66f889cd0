#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

// One marker segment of a JPEG header: its marker code (the byte after 0xFF) and its payload
// (the bytes after the two length bytes).
struct JpegSegment {
  std::uint8_t marker;
  std::string_view payload;
};

inline constexpr std::uint8_t kMarkerApp1 = 0xE1;
inline constexpr std::uint8_t kMarkerApp2 = 0xE2;

// The marker segments of a JPEG file from SOI up to the first SOS (or EOI). Returns nullopt
// when the bytes are not a well-formed JPEG header. The segments point into `file`.
std::optional<std::vector<JpegSegment>> parse_jpeg_header(std::string_view file);

// The EXIF Orientation (tag 0x0112) of IFD0 in an APP1 payload beginning "Exif\0\0", as an
// unsigned integer, any value; 1 when the payload is not EXIF, cannot be parsed, lacks the tag or
// holds a value that is not an unsigned integer.
std::uint32_t exif_orientation_from_app1(std::string_view payload);

// The orientation of the first EXIF APP1 segment among `segments`, 1 when there is none.
std::uint32_t exif_orientation_from_segments(const std::vector<JpegSegment>& segments);

// Reads a file's header segments and answers its EXIF orientation; 1 on anything unreadable.
std::uint32_t read_exif_orientation(const std::filesystem::path& path);

// The ICC profile carried by the APP2 "ICC_PROFILE" chunks among `app2_payloads`, joined in
// sequence order. Absent (nullopt) unless the chunks form one complete set: 1 to 254 chunks, each
// declaring the number of chunks present, sequence numbers 1..count each used exactly once.
std::optional<std::string> assemble_icc_profile(const std::vector<std::string_view>& app2_payloads);

}  // namespace kavri
