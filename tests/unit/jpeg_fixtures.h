#pragma once

// Small JPEG files written by the tests themselves, with the EXIF and ICC segments a test needs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavri::testing {

// How a fixture's scans are laid out.
enum class Progression {
  Sequential,  // baseline: one interleaved scan
  Simple,      // libjpeg's standard progressive script (10 scans for colour)
  // Every coefficient of every component in its own scan, sent bit by bit with successive
  // approximation: 11 DC scans plus 693 per component, a valid progression of thousands of
  // nearly empty scans.
  EveryCoefficient,
};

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
  Progression progression = Progression::Sequential;
  int restart_rows = 0;  // a restart marker every so many MCU rows; 0 for none
};

// The encoded bytes of the fixture.
std::string make_jpeg(const JpegFixture& fixture);
// Writes the fixture to `path` and answers the path.
std::filesystem::path write_jpeg(const std::filesystem::path& path, const JpegFixture& fixture);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// Damage done to an encoded JPEG, as a memory card or a bad copy would.
// The entropy-coded data of the first scan: from after its SOS segment up to the final EOI.
std::size_t entropy_data_start(const std::string& jpeg);
// Keeps only `kept` of the last scan's entropy-coded data (0 to 1) and the EOI marker after it.
std::string cut_entropy_data(const std::string& jpeg, double kept);
// The same data under a frame header that declares another size.
std::string claim_size(const std::string& jpeg, std::uint16_t width, std::uint16_t height);
// `bytes` written over the entropy-coded data at `offset` bytes into it.
std::string overwrite_entropy_data(const std::string& jpeg, std::size_t offset,
                                   const std::string& bytes);
// `bytes` inserted right before the first occurrence of `marker` (0xFF, code) after the header.
std::string insert_before_marker(const std::string& jpeg, std::uint8_t marker,
                                 const std::string& bytes);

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
