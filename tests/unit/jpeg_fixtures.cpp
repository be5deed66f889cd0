/*
 * Builds small JPEG files with libjpeg for the tests, damages encoded bytes in controlled ways,
 * writes EXIF and ICC payloads, makes ICC profiles with Little CMS, and decodes JPEGs back to
 * pixels. make_jpeg drives a libjpeg compressor from a JpegFixture: it picks the colour space and
 * scan script, writes APP1 from exif_payload and any APP2 payloads such as those from icc_chunks,
 * then fills rows from the fixture's pixel function or the gradient. The damage helpers locate
 * markers in the encoded string and return altered copies, leaving their input untouched.
 */
#include "jpeg_fixtures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <lcms2.h>

namespace kavri::testing {
namespace {

// Default pixel function: each step in x adds 7, each row 13 and each channel 50, wrapped mod 256,
// so neighbouring pixels differ; gradient(2, 1, 1) is 14 + 13 + 50 = 77.
std::uint8_t gradient(std::uint32_t x, std::uint32_t y, int channel) {
  return static_cast<std::uint8_t>((x * 7 + y * 13 + static_cast<std::uint32_t>(channel) * 50) %
                                   256);
}

// Appends the low 16 bits of value in the requested byte order; higher bits are dropped, so
// 0x12345 writes 0x23 0x45 in big endian.
void put16(std::string& out, std::uint32_t value, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<char>(value >> 8)), out.push_back(static_cast<char>(value));
  } else {
    out.push_back(static_cast<char>(value)), out.push_back(static_cast<char>(value >> 8));
  }
}
// Two put16 calls, high half first for big endian and low half first for little; 8 gives 00 00 00
// 08 or 08 00 00 00.
void put32(std::string& out, std::uint32_t value, bool big_endian) {
  if (big_endian) {
    put16(out, value >> 16, true), put16(out, value & 0xFFFF, true);
  } else {
    put16(out, value & 0xFFFF, false), put16(out, value >> 16, false);
  }
}

// Uses the two-call Little CMS pattern: the call with a null buffer only reports the size, the
// second fills a string of that size. The profile handle is closed here, so callers pass a fresh
// profile and must not use it afterwards.
std::string save_profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// The successive-approximation script of Progression::EveryCoefficient. 10 is the largest
// point transform libjpeg writes for 8-bit samples.
std::vector<jpeg_scan_info> every_coefficient_script(int components) {
  constexpr int kTopBit = 10;
  std::vector<jpeg_scan_info> scans;
  auto add = [&](int count, int first, int ss, int se, int ah, int al) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = count;
    for (int c = 0; c < count; ++c) scan.component_index[c] = first + c;
    scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
    scans.push_back(scan);
  };
  // DC first: one interleaved scan of all components sends everything above bit 10, then ten
  // refinement scans each add one bit (Ah = bit + 1, Al = bit), giving 11 DC scans.
  add(components, 0, 0, 0, 0, kTopBit);
  for (int bit = kTopBit - 1; bit >= 0; --bit) add(components, 0, 0, 0, bit + 1, bit);
  // Progressive AC scans hold one component, and here one coefficient each: a first scan plus ten
  // refinements per coefficient, so 63 × 11 = 693 per component; three components give 11 + 3 ×
  // 693 = 2090 scans.
  for (int c = 0; c < components; ++c) {
    for (int k = 1; k < 64; ++k) {
      add(1, c, k, k, 0, kTopBit);
      for (int bit = kTopBit - 1; bit >= 0; --bit) add(1, c, k, k, bit + 1, bit);
    }
  }
  return scans;
}

// Looks for 0xFF followed by the code, starting at `from`, which defaults to 2 to skip SOI; throws
// when absent, so a fixture lacking the marker fails the test loudly.
std::size_t find_marker(const std::string& jpeg, std::uint8_t marker, std::size_t from = 2) {
  const std::size_t at = jpeg.find(std::string{'\xff', static_cast<char>(marker)}, from);
  if (at == std::string::npos) throw std::runtime_error("marker not found");
  return at;
}

}  // namespace

std::size_t entropy_data_start(const std::string& jpeg) {
  const std::size_t sos = find_marker(jpeg, 0xDA);
  // The SOS length is big-endian and counts its own two bytes but not the marker, so data starts
  // at sos + 2 + length; an SOS at 600 with length 12 puts data at 614. find_marker returns the
  // first SOS, so this is the first scan.
  const std::size_t length =
      (static_cast<std::uint8_t>(jpeg[sos + 2]) << 8) | static_cast<std::uint8_t>(jpeg[sos + 3]);
  return sos + 2 + length;
}

std::string cut_entropy_data(const std::string& jpeg, double kept) {
  // Entropy-coded data never holds 0xFF 0xDA (a 0xFF there is followed by 0x00), so the last one
  // is the last scan's header.
  const std::size_t sos = jpeg.rfind("\xff\xda");
  const std::size_t start =
      sos + 2 +
      ((static_cast<std::uint8_t>(jpeg[sos + 2]) << 8) | static_cast<std::uint8_t>(jpeg[sos + 3]));
  // The file is taken to end with the two-byte EOI marker, which is appended again after the cut.
  const std::size_t end = jpeg.size() - 2;  // the EOI marker
  // kept scales the span from start to EOI: data from 1000 to 2000 with kept 0.5 keeps bytes
  // before 1500; kept 0 keeps no data and 1 keeps all of it.
  std::size_t keep = start + static_cast<std::size_t>(static_cast<double>(end - start) * kept);
  // Never leave half of a stuffed 0xFF 0x00 pair, which would read as a marker.
  while (keep > start && static_cast<std::uint8_t>(jpeg[keep - 1]) == 0xFF) --keep;
  return jpeg.substr(0, keep) + jpeg.substr(end);
}

std::string claim_size(const std::string& jpeg, std::uint16_t width, std::uint16_t height) {
  std::string claimed = jpeg;
  // Prefers a baseline SOF0 frame and falls back to progressive SOF2, where find_marker throws if
  // that is missing too. After the marker come length (2 bytes) and precision (1), then height and
  // width, each big-endian, at offsets 5 to 8.
  std::size_t sof = jpeg.find("\xff\xc0");
  if (sof == std::string::npos) sof = find_marker(jpeg, 0xC2);
  claimed[sof + 5] = static_cast<char>(height >> 8), claimed[sof + 6] = static_cast<char>(height);
  claimed[sof + 7] = static_cast<char>(width >> 8), claimed[sof + 8] = static_cast<char>(width);
  return claimed;
}

std::string overwrite_entropy_data(const std::string& jpeg, std::size_t offset,
                                   const std::string& bytes) {
  std::string damaged = jpeg;
  // The offset counts from the first scan's data start; while the range lies inside the string its
  // length stays the same, so only entropy bytes change, not the layout.
  damaged.replace(entropy_data_start(jpeg) + offset, bytes.size(), bytes);
  return damaged;
}

std::string insert_before_marker(const std::string& jpeg, std::uint8_t marker,
                                 const std::string& bytes) {
  std::string inserted = jpeg;
  // For EOI the search starts at the last two bytes, the trailing marker; for any other code it
  // starts at the first scan's data, so the EXIF and ICC segments before it are skipped and
  // restart or later SOS markers are found inside the scans.
  const std::size_t from = marker == 0xD9 ? jpeg.size() - 2 : entropy_data_start(jpeg);
  inserted.insert(find_marker(jpeg, marker, from), bytes);
  return inserted;
}

std::string exif_payload(std::uint32_t orientation, bool big_endian, std::uint16_t type) {
  // TIFF header: byte-order mark, the value 42 and the offset of IFD0, all in the chosen byte
  // order.
  std::string tiff = big_endian ? "MM" : "II";
  put16(tiff, 42, big_endian);
  put32(tiff, 8, big_endian);  // IFD0 right after the header
  put16(tiff, 2, big_endian);  // two entries: an unrelated tag, then Orientation
  // First entry: type 2 (ASCII) with count 4, whose four bytes fit the value field and are written
  // inline; its tag sorts below Orientation, so entries stay in ascending tag order.
  put16(tiff, 0x010F, big_endian), put16(tiff, 2, big_endian), put32(tiff, 4, big_endian);
  tiff += std::string("Cam\0", 4);
  // Orientation with count 1, left-justified in the four-byte value field: type 4 fills it, type 1
  // writes one byte then three zeros, and any other type, the default 3 included, writes 16 bits
  // then two zero bytes.
  put16(tiff, 0x0112, big_endian), put16(tiff, type, big_endian), put32(tiff, 1, big_endian);
  if (type == 4) {
    put32(tiff, orientation, big_endian);
  } else if (type == 1) {
    tiff.push_back(static_cast<char>(orientation)), tiff += std::string(3, '\0');
  } else {
    put16(tiff, orientation, big_endian), put16(tiff, 0, big_endian);
  }
  put32(tiff, 0, big_endian);  // no next IFD
  // The six-byte Exif identifier precedes 38 TIFF bytes (8 header, 2 count, 2 × 12 entries, 4 next
  // offset), for a 44-byte payload.
  return std::string("Exif\0\0", 6) + tiff;
}

std::vector<std::string> icc_chunks(const std::string& profile, int chunks,
                                    std::optional<int> declared) {
  std::vector<std::string> payloads;
  // Ceiling division: a 3001-byte profile in 4 chunks gives pieces of 751, the last holding 748;
  // with more chunks than bytes, the clamp to profile.size() leaves trailing pieces empty.
  const std::size_t piece = (profile.size() + static_cast<std::size_t>(chunks) - 1) / chunks;
  for (int i = 0; i < chunks; ++i) {
    // Each payload holds the 12-byte ICC_PROFILE identifier with its NUL, a 1-based sequence
    // number and the total count, which `declared` can make disagree with the real number of
    // pieces.
    std::string payload("ICC_PROFILE\0", 12);
    payload.push_back(static_cast<char>(i + 1));
    payload.push_back(static_cast<char>(declared.value_or(chunks)));
    payload += profile.substr(std::min(profile.size(), piece * i), piece);
    payloads.push_back(payload);
  }
  return payloads;
}

std::string make_jpeg(const JpegFixture& fixture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = fixture.width;
  info.image_height = fixture.height;
  info.input_components = fixture.components;
  // Components 1 and 4 map to grey and CMYK; every other count is treated as RGB.
  info.in_color_space = fixture.components == 1   ? JCS_GRAYSCALE
                        : fixture.components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
  // jpeg_set_defaults resets the compression parameters, so quality, restart interval and scan
  // script are set after it.
  jpeg_set_defaults(&info);
  if (fixture.components == 4) jpeg_set_colorspace(&info, JCS_CMYK);
  // TRUE limits the quantisation tables to baseline-compatible 8-bit values.
  jpeg_set_quality(&info, fixture.quality, TRUE);
  info.restart_in_rows = fixture.restart_rows;
  std::vector<jpeg_scan_info> scans;
  if (fixture.progression == Progression::Simple) jpeg_simple_progression(&info);
  if (fixture.progression == Progression::EveryCoefficient) {
    // The vector lives until the function returns, as libjpeg reads scan_info through this pointer
    // while compressing.
    scans = every_coefficient_script(info.num_components);
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  // Markers can be written only after jpeg_start_compress, which writes SOI and the default JFIF
  // APP0, and before the first scanline, so EXIF APP1 and then the APP2 segments follow the JFIF
  // segment.
  jpeg_start_compress(&info, TRUE);
  if (fixture.orientation) {
    std::string exif = exif_payload(*fixture.orientation, fixture.big_endian_exif);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
  }
  for (const std::string& payload : fixture.app2_segments) {
    jpeg_write_marker(&info, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(payload.data()),
                      static_cast<unsigned>(payload.size()));
  }
  // Rows are filled one at a time with channels interleaved: x = 3 with 3 components writes row[9]
  // to row[11].
  auto pixel = fixture.pixel != nullptr ? fixture.pixel : gradient;
  std::vector<JSAMPLE> row(std::size_t{fixture.width} * fixture.components);
  for (std::uint32_t y = 0; y < fixture.height; ++y) {
    for (std::uint32_t x = 0; x < fixture.width; ++x) {
      for (int c = 0; c < fixture.components; ++c) row[x * fixture.components + c] = pixel(x, y, c);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The memory destination's buffer is copied out before the compressor is destroyed, then
  // released with free, as jpeg_mem_dest leaves it to the caller.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // Creates missing parent folders and truncates any existing file; a failed open also leaves the
  // stream failed after write, so both cases throw.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened reads as an empty string rather
  // than throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path write_jpeg(const std::filesystem::path& path, const JpegFixture& fixture) {
  write_bytes(path, make_jpeg(fixture));
  return path;
}

std::string srgb_profile() { return save_profile(cmsCreate_sRGBProfile()); }

std::string wide_rgb_profile() {
  // Adobe RGB-like primaries with a 2.2 gamma: clearly not sRGB.
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return save_profile(profile);
}

std::string grey_profile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return save_profile(profile);
}

std::string cmyk_profile() {
  return save_profile(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
}

DecodedJpeg decode_jpeg_file(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  // The memory source reads straight from `bytes`, which stays alive until the function returns.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // Sizes come from the output side, after colour conversion: a YCbCr JPEG decodes to 3 RGB
  // components, a CMYK one to 4.
  DecodedJpeg decoded{info.output_width, info.output_height, info.output_components, {}};
  decoded.pixels.resize(std::size_t{decoded.width} * decoded.height * decoded.components);
  while (info.output_scanline < info.output_height) {
    // Each scanline is decoded into its place in the packed buffer: row y starts at y × width ×
    // components, so row 2 of a 16-pixel RGB image starts at 96.
    JSAMPROW row = decoded.pixels.data() +
                   std::size_t{info.output_scanline} * decoded.width * decoded.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return decoded;
}

}  // namespace kavri::testing
