#pragma once

// Small JPEG files written by the tests themselves, with the EXIF and ICC segments a test needs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavri::testing {

struct JpegFixture {
  std::uint32_t width = 16;
  std::uint32_t height = 8;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  int quality = 95;
  std::optional<std::uint32_t> orientation;  // an EXIF APP1 segment with this IFD0 value
  bool big_endian_exif = false;
  std::vector<std::string> app2_segments;  // raw APP2 payloads, e.g. from icc_chunks()
  // Pixel (x, y, channel) → value; by default a gradient that differs per pixel.
  std::uint8_t (*pixel)(std::uint32_t x, std::uint32_t y, int channel) = nullptr;
};

// The encoded bytes of the fixture.
std::string make_jpeg(const JpegFixture& fixture);
// Writes the fixture to `path` and answers the path.
std::filesystem::path write_jpeg(const std::filesystem::path& path, const JpegFixture& fixture);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// An EXIF APP1 payload ("Exif\0\0" + TIFF) whose IFD0 holds Orientation with the given type.
std::string exif_payload(std::uint32_t orientation, bool big_endian, std::uint16_t type = 3);

// The APP2 payloads that carry `profile` in `chunks` pieces (ICC_PROFILE embedding); `declared`
// overrides the chunk count written into each piece.
std::vector<std::string> icc_chunks(const std::string& profile, int chunks,
                                    std::optional<int> declared = std::nullopt);

// ICC profiles made with Little CMS: sRGB (RGB), a grey profile and a CMYK device link.
std::string srgb_profile();
std::string wide_rgb_profile();
std::string grey_profile();
std::string cmyk_profile();

// Decodes a JPEG file (for checking products): size, components and pixels.
struct DecodedJpeg {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;
};
DecodedJpeg decode_jpeg_file(const std::filesystem::path& path);

}  // namespace kavri::testing
