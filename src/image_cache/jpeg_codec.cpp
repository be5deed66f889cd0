// libjpeg (the libjpeg-turbo implementation) behind a longjmp error manager: every library
// failure becomes AppError::image with the library's own message. Functions that call libjpeg
// after setjmp keep no objects with destructors alive across those calls.
#include "image_cache/jpeg_codec.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "base/app_error.h"
#include "base/regular_file.h"

namespace kavri {
namespace {

struct ErrorManager {
  jpeg_error_mgr library;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Whether a libjpeg warning means damaged image data. libjpeg carries on after every warning and
// fills what it could not decode with grey, so a damaged photo would be published as ready. Only
// what cameras and editors really write passes: an unknown Adobe transform code or JFIF revision,
// SOS parameters that a sequential decoder ignores, an ICC marker (profiles are read separately),
// and a few stray bytes before a marker that does not interrupt a scan. Everything else fails,
// unknown warnings included.
bool warning_means_damage(j_common_ptr info) {
  const jpeg_error_mgr& err = *info->err;
  switch (err.msg_code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_ICC:
      return false;
    case JWRN_EXTRANEOUS_DATA: {
      const int bytes = err.msg_parm.i[0];
      const int marker = err.msg_parm.i[1];
      // Before a restart marker the scan is not complete: its data ran long.
      const bool restart = marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
      return restart || bytes > kMaxStrayBytes;
    }
    default:
      return true;
  }
}

void on_emit_message(j_common_ptr info, int level) {
  if (level < 0) {
    if (warning_means_damage(info)) on_error_exit(info);
    ++info->err->num_warnings;
  }
}

// Stops a decode whose input has more scans than kMaxJpegScans. Every scan makes libjpeg pass
// over the whole coefficient buffer, so thousands of tiny scans cost minutes.
void on_progress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<const jpeg_decompress_struct*>(info);
  if (decompress->input_scan_number <= kMaxJpegScans) return;
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::snprintf(manager->message, sizeof(manager->message),
                "JPEG has more than %d scans; refusing to decode it", kMaxJpegScans);
  std::longjmp(manager->jump, 1);
}

void on_output_message(j_common_ptr) {}

void install(ErrorManager& manager, jpeg_error_mgr*& slot) {
  slot = jpeg_std_error(&manager.library);
  manager.library.error_exit = on_error_exit;
  manager.library.emit_message = on_emit_message;
  manager.library.output_message = on_output_message;
  manager.message[0] = '\0';
}

// A destination that appends to a growable buffer kept between products.
struct GrowingDestination {
  jpeg_destination_mgr library;  // first member
  std::vector<JOCTET> bytes;
  std::size_t used = 0;

  static GrowingDestination& of(j_compress_ptr info) {
    return *reinterpret_cast<GrowingDestination*>(info->dest);
  }
  static void init(j_compress_ptr info) {
    GrowingDestination& self = of(info);
    if (self.bytes.size() < 64 * 1024) self.bytes.resize(64 * 1024);
    self.library.next_output_byte = self.bytes.data();
    self.library.free_in_buffer = self.bytes.size();
  }
  static boolean grow(j_compress_ptr info) {
    GrowingDestination& self = of(info);
    std::size_t old_size = self.bytes.size();
    self.bytes.resize(old_size * 2);
    self.library.next_output_byte = self.bytes.data() + old_size;
    self.library.free_in_buffer = self.bytes.size() - old_size;
    return TRUE;
  }
  static void finish(j_compress_ptr info) {
    GrowingDestination& self = of(info);
    self.used = self.bytes.size() - self.library.free_in_buffer;
  }
};

// Adobe's CMYK JPEGs store inverted ink values; others store them plainly.
void cmyk_to_rgb_in_place(std::uint8_t* pixels, std::size_t pixel_count, bool inverted) {
  const std::uint8_t* in = pixels;
  std::uint8_t* out = pixels;
  for (std::size_t i = 0; i < pixel_count; ++i, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

}  // namespace

struct JpegDecoder::State {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
};

JpegDecoder::JpegDecoder() : state_(std::make_unique<State>()) {
  install(state_->errors, state_->info.err);
  jpeg_create_decompress(&state_->info);
  state_->progress.progress_monitor = on_progress;
  state_->info.progress = &state_->progress;
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&state_->info); }

Image JpegDecoder::decode(std::string_view file, PixelBuffer& pixels) {
  jpeg_decompress_struct& info = state_->info;
  ErrorManager& errors = state_->errors;
  if (setjmp(errors.jump) != 0) {
    jpeg_abort_decompress(&info);
    throw AppError::image(errors.message);
  }
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()),
               static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                         : cmyk                                 ? JCS_CMYK
                                                                : JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  const std::uint64_t decoded_bytes = std::uint64_t{info.output_width} * info.output_height *
                                      static_cast<std::uint64_t>(info.output_components);
  if (decoded_bytes > kMaxDecodedBytes) {
    jpeg_abort_decompress(&info);
    throw AppError::image("image of " + std::to_string(info.output_width) + " x " +
                          std::to_string(info.output_height) +
                          " pixels exceeds the decoding limit of 512 MiB");
  }

  std::uint8_t* data = pixels.reserve(decoded_bytes);
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{info.output_width} * info.output_components;
  JSAMPROW rows[16];
  while (info.output_scanline < info.output_height) {
    JDIMENSION batch = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
    for (JDIMENSION k = 0; k < batch; ++k) rows[k] = data + (info.output_scanline + k) * stride;
    jpeg_read_scanlines(&info, rows, batch);
  }
  Image image{data, info.output_width, info.output_height,
              cmyk ? 3u : static_cast<std::uint32_t>(info.output_components)};
  const bool inverted = info.saw_Adobe_marker != 0;
  // Reading on to the end marker shows whether the data held more than the image: a scan that
  // ended well before its data did was decoded from damaged data.
  jpeg_finish_decompress(&info);

  if (cmyk) cmyk_to_rgb_in_place(data, std::size_t{image.width} * image.height, inverted);
  return image;
}

struct JpegEncoder::State {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  GrowingDestination destination{};
  std::vector<JSAMPROW> rows;
};

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {
  install(state_->errors, state_->info.err);
  jpeg_create_compress(&state_->info);
  state_->destination.library.init_destination = GrowingDestination::init;
  state_->destination.library.empty_output_buffer = GrowingDestination::grow;
  state_->destination.library.term_destination = GrowingDestination::finish;
}

JpegEncoder::~JpegEncoder() { jpeg_destroy_compress(&state_->info); }

std::string_view JpegEncoder::encode(const ImageView& image, int quality) {
  constexpr std::uint32_t kMaxDimension = 65535;
  if (image.width == 0 || image.height == 0 || image.width > kMaxDimension ||
      image.height > kMaxDimension) {
    throw AppError::image("an image of " + std::to_string(image.width) + " x " +
                          std::to_string(image.height) + " pixels cannot be encoded as JPEG");
  }
  // libjpeg reads the rows in place: a tile is a window into the full image, never a copy.
  std::vector<JSAMPROW>& rows = state_->rows;
  rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<JSAMPROW>(image.row(y));
  }

  jpeg_compress_struct& info = state_->info;
  ErrorManager& errors = state_->errors;
  if (setjmp(errors.jump) != 0) {
    jpeg_abort_compress(&info);
    throw AppError::image(errors.message);
  }
  info.dest = &state_->destination.library;
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = static_cast<int>(image.channels);
  info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = FALSE;
  info.restart_interval = 0;
  info.restart_in_rows = 0;
  info.write_JFIF_header = TRUE;
  info.JFIF_major_version = 1;
  info.JFIF_minor_version = 2;
  info.density_unit = 0;
  info.X_density = 1;
  info.Y_density = 1;
  info.write_Adobe_marker = FALSE;
  jpeg_start_compress(&info, TRUE);
  jpeg_write_scanlines(&info, rows.data(), image.height);
  jpeg_finish_compress(&info);
  return {reinterpret_cast<const char*>(state_->destination.bytes.data()),
          state_->destination.used};
}

JpegHeader read_jpeg_header(const std::filesystem::path& path) {
  // Released by hand: no object with a destructor may live across the library's longjmp.
  FILE* file = open_regular_stream(path).release();
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  install(errors, info.err);
  jpeg_create_decompress(&info);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed) throw AppError::io("the photo file could not be read");
    throw AppError::image(errors.message);
  }
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  JpegHeader header{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return header;
}

}  // namespace kavri
