#include "image_cache/jpeg_metadata.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/app_error.h"
#include "base/regular_file.h"

namespace kavri {
namespace {

constexpr std::uint8_t kMarkerSoi = 0xD8;
constexpr std::uint8_t kMarkerEoi = 0xD9;
constexpr std::uint8_t kMarkerSos = 0xDA;

// Markers that stand alone, without a length field.
bool is_standalone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr std::string_view kIccHeader{"ICC_PROFILE\0", 12};

// Reads integers of a TIFF structure in its declared byte order; every read is bounds-checked.
class TiffReader {
 public:
  TiffReader(std::string_view data, bool big_endian) : data_(data), big_endian_(big_endian) {}

  std::optional<std::uint32_t> u16(std::size_t offset) const { return read(offset, 2); }
  std::optional<std::uint32_t> u32(std::size_t offset) const { return read(offset, 4); }
  std::optional<std::uint32_t> u8(std::size_t offset) const { return read(offset, 1); }

 private:
  std::optional<std::uint32_t> read(std::size_t offset, std::size_t width) const {
    if (offset > data_.size() || data_.size() - offset < width) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      auto byte = static_cast<std::uint8_t>(data_[offset + (big_endian_ ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  std::string_view data_;
  bool big_endian_;
};

// Hand-written: only the orientation tag is needed; this bounds-checked walk of one directory is
// far less code facing hostile files than an EXIF library, and is fuzzed (fuzz/exif_fuzz.cpp).
std::optional<std::uint32_t> orientation_in_tiff(std::string_view tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool big_endian;
  if (tiff.substr(0, 2) == "II") {
    big_endian = false;
  } else if (tiff.substr(0, 2) == "MM") {
    big_endian = true;
  } else {
    return std::nullopt;
  }
  TiffReader reader(tiff, big_endian);
  if (reader.u16(2) != 42u) return std::nullopt;
  std::optional<std::uint32_t> ifd0 = reader.u32(4);
  if (!ifd0) return std::nullopt;
  std::optional<std::uint32_t> count = reader.u16(*ifd0);
  if (!count) return std::nullopt;

  constexpr std::uint32_t kOrientationTag = 0x0112;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::size_t entry = std::size_t{*ifd0} + 2 + std::size_t{i} * 12;
    std::optional<std::uint32_t> tag = reader.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != kOrientationTag) continue;
    std::optional<std::uint32_t> type = reader.u16(entry + 2);
    std::optional<std::uint32_t> values = reader.u32(entry + 4);
    if (!type || !values || *values == 0) return std::nullopt;
    // BYTE, SHORT and LONG are the unsigned integer types; the first value is inline when all
    // values fit in four bytes, otherwise at the offset stored there.
    std::size_t width = *type == 1 ? 1 : *type == 3 ? 2 : *type == 4 ? 4 : 0;
    if (width == 0) return std::nullopt;
    std::size_t value_at = entry + 8;
    if (std::uint64_t{width} * *values > 4) {
      std::optional<std::uint32_t> offset = reader.u32(entry + 8);
      if (!offset) return std::nullopt;
      value_at = *offset;
    }
    return width == 1   ? reader.u8(value_at)
           : width == 2 ? reader.u16(value_at)
                        : reader.u32(value_at);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<JpegSegment>> parse_jpeg_header(std::string_view file) {
  if (file.size() < 2 || static_cast<std::uint8_t>(file[0]) != 0xFF ||
      static_cast<std::uint8_t>(file[1]) != kMarkerSoi) {
    return std::nullopt;
  }
  std::vector<JpegSegment> segments;
  std::size_t at = 2;
  for (;;) {
    if (at >= file.size() || static_cast<std::uint8_t>(file[at]) != 0xFF) return std::nullopt;
    while (at < file.size() && static_cast<std::uint8_t>(file[at]) == 0xFF) ++at;  // fill bytes
    if (at >= file.size()) return std::nullopt;
    auto marker = static_cast<std::uint8_t>(file[at++]);
    if (marker == kMarkerEoi) return segments;
    if (is_standalone(marker)) continue;
    if (file.size() - at < 2) return std::nullopt;
    std::size_t length =
        (static_cast<std::uint8_t>(file[at]) << 8) | static_cast<std::uint8_t>(file[at + 1]);
    if (length < 2 || file.size() - at < length) return std::nullopt;
    segments.push_back({marker, file.substr(at + 2, length - 2)});
    at += length;
    if (marker == kMarkerSos) return segments;
  }
}

std::uint32_t exif_orientation_from_app1(std::string_view payload) {
  if (payload.substr(0, kExifHeader.size()) != kExifHeader) return 1;
  return orientation_in_tiff(payload.substr(kExifHeader.size())).value_or(1);
}

std::uint32_t exif_orientation_from_segments(const std::vector<JpegSegment>& segments) {
  for (const JpegSegment& segment : segments) {
    if (segment.marker == kMarkerApp1 &&
        segment.payload.substr(0, kExifHeader.size()) == kExifHeader) {
      return exif_orientation_from_app1(segment.payload);
    }
  }
  return 1;
}

std::uint32_t read_exif_orientation(const std::filesystem::path& path) {
  FileStream file(nullptr, &std::fclose);
  try {
    file = open_regular_stream(path);
  } catch (const AppError&) {
    return 1;
  }
  // Walks the header segment by segment, reading only APP1 payloads and skipping the rest, so
  // that a large photo is not read whole.
  std::array<std::uint8_t, 2> soi{};
  if (std::fread(soi.data(), 1, 2, file.get()) != 2 || soi[0] != 0xFF || soi[1] != kMarkerSoi) {
    return 1;
  }
  std::string payload;
  for (;;) {
    int byte = std::fgetc(file.get());
    if (byte != 0xFF) return 1;
    while (byte == 0xFF) byte = std::fgetc(file.get());
    if (byte == EOF) return 1;
    auto marker = static_cast<std::uint8_t>(byte);
    if (marker == kMarkerEoi || marker == kMarkerSos) return 1;
    if (is_standalone(marker)) continue;
    int high = std::fgetc(file.get());
    int low = std::fgetc(file.get());
    if (high == EOF || low == EOF) return 1;
    std::size_t length = (static_cast<std::size_t>(high) << 8) | static_cast<std::size_t>(low);
    if (length < 2) return 1;
    if (marker != kMarkerApp1) {
      if (std::fseek(file.get(), static_cast<long>(length - 2), SEEK_CUR) != 0) return 1;
      continue;
    }
    payload.resize(length - 2);
    if (std::fread(payload.data(), 1, payload.size(), file.get()) != payload.size()) return 1;
    if (payload.compare(0, kExifHeader.size(), kExifHeader) == 0) {
      return exif_orientation_from_app1(payload);
    }
  }
}

// Hand-written: the header is read without a libjpeg decompressor, which jpeg_read_icc_profile
// needs; the rules (one count in every chunk, 1..count each present once) are fuzzed.
std::optional<std::string> assemble_icc_profile(
    const std::vector<std::string_view>& app2_payloads) {
  constexpr std::size_t kMaxChunks = 254;
  // Indexed by the sequence byte itself (0–255); numbers past the count show up as a gap below.
  std::array<std::string_view, 256> by_sequence{};
  std::array<bool, 256> seen{};
  std::size_t chunks = 0;
  for (std::string_view payload : app2_payloads) {
    if (payload.size() < kIccHeader.size() + 2 ||
        payload.substr(0, kIccHeader.size()) != kIccHeader) {
      continue;
    }
    ++chunks;
    if (chunks > kMaxChunks) return std::nullopt;
    auto sequence = static_cast<std::uint8_t>(payload[kIccHeader.size()]);
    if (sequence == 0 || seen[sequence]) return std::nullopt;
    seen[sequence] = true;
    by_sequence[sequence] = payload.substr(kIccHeader.size() + 2);
  }
  if (chunks == 0) return std::nullopt;
  // Every chunk must declare the count of chunks present, and 1..count must all be there.
  for (std::string_view payload : app2_payloads) {
    if (payload.size() < kIccHeader.size() + 2 ||
        payload.substr(0, kIccHeader.size()) != kIccHeader) {
      continue;
    }
    if (static_cast<std::uint8_t>(payload[kIccHeader.size() + 1]) != chunks) return std::nullopt;
  }
  std::string profile;
  for (std::size_t sequence = 1; sequence <= chunks; ++sequence) {
    if (!seen[sequence]) return std::nullopt;
    profile.append(by_sequence[sequence]);
  }
  return profile;
}

}  // namespace kavri
