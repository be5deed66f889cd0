#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_cache/color.h"
#include "image_cache/geometry.h"
#include "image_cache/hashing.h"
#include "image_cache/jpeg_codec.h"
#include "image_cache/products.h"
#include "image_cache/scan.h"
#include "platform/event_sink.h"

namespace kavri {

struct TileEntry {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  CacheEntry entry;
  bool operator==(const TileEntry&) const = default;
};

// The cache record of one photo.
struct CacheManifest {
  std::string photo_key;
  std::uint32_t source_width = 0;  // upright size
  std::uint32_t source_height = 0;
  std::string color_profile;  // "embedded_icc_to_srgb" or "assumed_srgb"
  CacheEntry thumbnail;
  CacheEntry screen_preview;
  std::vector<TileEntry> tiles;  // row by row from the top, left to right
  bool operator==(const CacheManifest&) const = default;
};

inline constexpr std::uint32_t kTileSize = 512;
inline constexpr std::uint32_t kThumbnailBox = 320;
inline constexpr int kThumbnailQuality = 88;
inline constexpr int kPreviewQuality = 92;

// What one render worker keeps from photo to photo: its codecs, its colour context and its pixel
// buffers, so that each photo reuses the allocations of the last.
struct RenderWorker {
  JpegDecoder decoder;
  JpegEncoder encoder;
  ColorConverter color;
  std::vector<char> file;
  PixelBuffer decoded;
  PixelBuffer turned;
  PixelBuffer scaled;
};

// A photo as every product is made from it: decoded, in sRGB, upright. The pixels live in the
// worker's buffers until its next photo.
struct UprightPhoto {
  ImageView image;
  bool converted_to_srgb = false;  // an embedded ICC profile was applied
};

// Decodes a JPEG file's bytes, applies its embedded colour profile and its EXIF orientation.
// Throws AppError.
UprightPhoto decode_upright(std::string_view file, RenderWorker& worker);

// A photo whose products are encoded and handed to the finisher but may not be on disk yet.
struct PhotoInFlight {
  CacheManifest manifest;  // entries filled in by finish_photo
  std::unique_ptr<ProductFinisher::Batch> products;
  std::string relative_path;  // names the photo in its errors
};

// The first half of render_photo: decode, colour, orientation, encoding; returns once every
// product is in place and its flush handed to the finisher. Renders only the bytes of the file the
// scan recorded (same size and modification time), else fails with Io
// "PHOTO_CHANGED_DURING_PREPARATION". Throws AppError naming the photo's relative path.
PhotoInFlight start_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                          Size display, RenderWorker& worker, ProductFinisher& finisher);
// The second half: waits until the products are durable and answers the record. Throws the
// flush's failure.
CacheManifest finish_photo(PhotoInFlight& photo);

// Renders one photo into `session_dir`/{photoKey}: thumbnail, screen preview and tiles, upright
// and in sRGB. The call returns when `finisher` has made all of them durable. Throws AppError.
CacheManifest render_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                           Size display, RenderWorker& worker, ProductFinisher& finisher);
CacheManifest render_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                           Size display);

// Render workers for a machine with `processors` logical processors (0: unknown): at most 4.
unsigned render_worker_count(unsigned processors);

// How a run counts in "cache://progress" when it renders only part of a session: photos taken
// from disk before it count as completed, and the total is the whole session's.
struct RenderProgress {
  std::uint64_t done_before = 0;
  std::uint64_t total = 0;  // 0: the photos of the run
};

// Called on the worker once a photo's products are durable, before its progress is reported.
// What it throws is ignored.
using PhotoFinished = std::function<void(const ScannedPhoto&, const CacheManifest&)>;
// Called on the worker with a photo whose original could not be read, decoded or converted; the
// run goes on without it. What it throws is ignored.
using PhotoFailed = std::function<void(const ScannedPhoto&, const AppError&)>;

// Renders every photo on a pool of render workers, in list order, emitting "cache://progress"
// after each, and answers the manifests in list order. The first failure stops the run: no photo
// starts after it, and it is rethrown once the photos in progress have finished. `cancel`, when
// given and set, stops the run the same way with Cache "CACHE_PREPARATION_STOPPED". With
// `failed`, a photo whose original is at fault fails alone: it is handed there and left out of
// the answer, and the run goes on; a failure to write stops the run as before.
std::vector<CacheManifest> render_session(const std::string& session_id,
                                          const std::vector<ScannedPhoto>& photos,
                                          const std::filesystem::path& session_dir, Size display,
                                          EventSink& events, RenderProgress progress = {},
                                          const PhotoFinished& finished = {},
                                          const std::atomic<bool>* cancel = nullptr,
                                          const PhotoFailed& failed = {});

}  // namespace kavri
