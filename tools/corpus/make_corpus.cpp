// Writes a benchmark corpus of camera-like JPEGs: 6000 × 4000, 4:2:0, structure plus sensor-like
// noise; every third photo carries EXIF orientation 6, every fourth an embedded RGB profile with
// wide primaries.
//
//   make_corpus OUTPUT_DIR [COUNT] [WIDTH] [HEIGHT]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace {

std::string wide_rgb_profile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::string exif_orientation_6() {
  // Little-endian TIFF with one IFD0 entry: Orientation (SHORT) = 6.
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  // The APP1 payload is the six-byte Exif identifier, which ends in two NULs and so needs an
  // explicit length, followed by the TIFF block.
  return std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
}

struct Noise {
  std::uint64_t state;
  // Xorshift64 with shifts 13, 7 and 17, reduced modulo 25 and offset by 12; for example a state
  // of 37 gives 37 % 25 − 12 = 0.
  int next() {  // xorshift: -12..12
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<int>(state % 25) - 12;
  }
};

void write_photo(const std::string& path, int index, std::uint32_t width, std::uint32_t height,
                 const std::string& profile) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): a single-threaded tool
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // With the standard error manager, a libjpeg error exits the process, so no recovery path is set
  // up here.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults chooses its component setup from in_color_space, so it must come after that
  // field is set.
  jpeg_set_defaults(&info);  // 4:2:0 like a camera
  jpeg_set_quality(&info, 92, TRUE);
  // Markers can only be written after jpeg_start_compress and before the first scanline, which is
  // why both marker blocks sit here.
  jpeg_start_compress(&info, TRUE);
  if (index % 3 == 1) {
    std::string exif = exif_orientation_6();
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
  }
  // The two tests overlap: index 10 (IMG_0011) gets both markers, since 10 % 3 == 1 and 10 % 4 ==
  // 2.
  if (index % 4 == 2) {
    // The header is "ICC_PROFILE" plus its NUL, then sequence number 1 of 1 chunks, so the whole
    // profile has to fit in this single marker.
    std::string chunk = std::string("ICC_PROFILE\0", 12) + '\1' + '\1' + profile;
    jpeg_write_marker(&info, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(chunk.data()),
                      static_cast<unsigned>(chunk.size()));
  }
  // Xorshift stays at zero forever if seeded with zero; an odd multiplier times a positive index+1
  // never yields zero modulo 2^64.
  Noise noise{0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(index + 1)};
  // One interleaved RGB scanline is reused for every row, and size_t keeps width*3 from
  // overflowing 32 bits.
  std::vector<JSAMPLE> row(std::size_t{width} * 3);
  const double phase = index * 0.7;
  // Soft gradients, a few large shapes and a fine texture, plus noise. The waves are split into
  // per-column and per-row tables (sin(a + b) = sin a cos b + cos a sin b) to keep this quick.
  std::vector<double> shape_x(width), tex_a_sin(width), tex_a_cos(width), tex_b_sin(width),
      tex_b_cos(width);
  for (std::uint32_t x = 0; x < width; ++x) {
    shape_x[x] = std::sin(x * 9.0 / width + phase);
    tex_a_sin[x] = std::sin(x * 0.21), tex_a_cos[x] = std::cos(x * 0.21);
    tex_b_sin[x] = std::sin(x * 0.05), tex_b_cos[x] = std::cos(x * 0.05);
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const double fy = y / static_cast<double>(height);
    const double shape_y = std::cos(fy * 7 - phase);
    const double ya_sin = std::sin(y * 0.105), ya_cos = std::cos(y * 0.105);
    const double yb_sin = std::sin(y * 0.13), yb_cos = std::cos(y * 0.13);
    for (std::uint32_t x = 0; x < width; ++x) {
      const double fx = x / static_cast<double>(width);
      const double shape = shape_x[x] * shape_y;
      // The first factor equals sin(0.21x + 0.105y) and the second equals sin(0.13y − 0.05x), so
      // the texture stays within −1..1.
      const double texture = (tex_a_sin[x] * ya_cos + tex_a_cos[x] * ya_sin) *
                             (yb_sin * tex_b_cos[x] - yb_cos * tex_b_sin[x]);
      // At the top-left corner, where fx = fy = 0, and with shape 0, the base colour is (90, 70,
      // 120).
      const double base[3] = {90 + 80 * fx + 40 * shape, 70 + 90 * fy - 30 * shape,
                              120 - 60 * fx * fy};
      for (int c = 0; c < 3; ++c) {
        // The value is truncated before the noise is added and then clamped; for example 250 + 18
        // + 12 = 280 becomes 255.
        int value = static_cast<int>(base[c] + 18 * texture) + noise.next();
        row[x * 3 + c] = static_cast<JSAMPLE>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus OUTPUT_DIR [COUNT] [WIDTH] [HEIGHT]\n");
    return 2;
  }
  const std::string directory = argv[1];
  // atoi returns 0 for non-numeric text, so a bad COUNT writes no files.
  const int count = argc > 2 ? std::atoi(argv[2]) : 24;
  const auto width = static_cast<std::uint32_t>(argc > 3 ? std::atoi(argv[3]) : 6000);
  const auto height = static_cast<std::uint32_t>(argc > 4 ? std::atoi(argv[4]) : 4000);
  const std::string profile = wide_rgb_profile();
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The name starts with a slash so it can be appended directly to the directory; i+1 makes
    // index 0 IMG_0001.
    std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i + 1);
    write_photo(directory + name, i, width, height, profile);
  }
  return 0;
}
