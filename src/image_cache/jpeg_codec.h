#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "image_cache/image.h"

namespace kavri {

// The decoded pixel buffer may not exceed this (width × height × bytes per pixel).
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

// A decode stops with an image error past this many scans. Encoders write at most a few dozen
// (libjpeg's progressive script has 10); each scan costs a pass over the whole image.
inline constexpr int kMaxJpegScans = 200;

// Stray bytes before a marker that a complete scan may leave; more, or any before a restart
// marker, mean damaged data.
inline constexpr int kMaxStrayBytes = 16;

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads the header of a JPEG file without decoding pixels. Throws AppError: Io when the file
// cannot be opened or read, Image with the decoder's text when it is not a readable JPEG.
JpegHeader read_jpeg_header(const std::filesystem::path& path);

// A libjpeg decompressor that a render worker keeps for all of its photos.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes a whole JPEG held in memory into `pixels`: grey stays one channel, everything else
  // becomes RGB (CMYK and YCCK through libjpeg's CMYK output, converted here). Refuses, before
  // allocating, an image whose decoded buffer would exceed kMaxDecodedBytes, and stops past
  // kMaxJpegScans scans. Damaged data (libjpeg's corrupt-data warnings) fails like a truncated
  // file. Throws AppError::image with the decoder's text.
  Image decode(std::string_view file, PixelBuffer& pixels);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A libjpeg compressor with the product settings: baseline, 4:4:4, Annex K tables scaled by the
// IJG rule, standard Huffman tables, no restart markers, JFIF 1.02 (density unit 0, 1 × 1),
// nothing else. Kept by a worker for all of its products; the output buffer is reused.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The JPEG bytes of `image`, valid until the next call. Throws AppError::image.
  std::string_view encode(const ImageView& image, int quality);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavri
