#include "image_cache/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/app_error.h"
#include "base/identifier.h"
#include "base/regular_file.h"
#include "base/thread_group.h"
#include "image_cache/jpeg_metadata.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace kavri {
namespace {

std::filesystem::path tile_path(const std::filesystem::path& directory, std::uint32_t x,
                                std::uint32_t y) {
  return directory / ("tile-" + std::to_string(x) + "-" + std::to_string(y) + ".jpg");
}

// The photo's bytes, provided they are the file the scan recorded: the key names the size and
// modification time, so a file overwritten since then would be cached under a key that is not its
// own. Checked on the open file before reading and once more after, so that the bytes read are
// the ones whose metadata matched.
std::string_view read_scanned_photo(const ScannedPhoto& photo, std::vector<char>& buffer) {
  const AppError changed = AppError::io("PHOTO_CHANGED_DURING_PREPARATION");
  std::optional<RegularFile> file;
  try {
    file.emplace(photo.file_path);
  } catch (const AppError& error) {
    // Something else than the scanned regular file now has its name.
    if (error.detail().starts_with(kNotRegularFile)) throw changed;
    throw;
  }
  if (!matches_scanned_file(photo, file->metadata())) throw changed;
  const std::size_t wanted = static_cast<std::size_t>(photo.byte_length) + 1;
  if (buffer.size() < wanted) buffer.resize(wanted);
  const std::size_t used = file->read_some(buffer.data(), wanted);
  struct stat after;
  if (fstat(file->fd(), &after) != 0) throw AppError::from_errno(errno);
  if (used != photo.byte_length || !matches_scanned_file(photo, after)) throw changed;
  return {buffer.data(), used};
}

// The original's part of start_photo (read, decode, colour, orientation) and the products'
// part (encoding and writing); errors are named by the caller.
UprightPhoto read_original(const ScannedPhoto& photo, RenderWorker& worker);
PhotoInFlight start_products(const ScannedPhoto& photo, const UprightPhoto& decoded,
                             const std::filesystem::path& session_dir, Size display,
                             RenderWorker& worker, ProductFinisher& finisher);

// Whether a photo's failure lies in its original, which later photos do not share.
struct OriginalFailure {
  AppError error;
};

// start_photo, telling an original at fault from a failure to write.
PhotoInFlight start_photo_telling(const ScannedPhoto& photo,
                                  const std::filesystem::path& session_dir, Size display,
                                  RenderWorker& worker, ProductFinisher& finisher);

}  // namespace

UprightPhoto decode_upright(std::string_view file, RenderWorker& worker) {
  // Decode, then take the colour profile and the orientation from the same bytes' markers.
  Image decoded = worker.decoder.decode(file, worker.decoded);
  std::optional<std::vector<JpegSegment>> segments = parse_jpeg_header(file);
  if (!segments) throw AppError::image("Not a JPEG file: the marker segments are malformed");

  std::vector<std::string_view> app2;
  for (const JpegSegment& segment : *segments) {
    if (segment.marker == kMarkerApp2) app2.push_back(segment.payload);
  }
  bool converted = false;
  std::optional<std::string> profile = assemble_icc_profile(app2);
  if (profile && !profile->empty()) {
    if (decoded.channels == 1) decoded = grey_to_rgb(decoded, worker.turned);
    worker.color.to_srgb(*profile, decoded);
    converted = true;
  }

  const std::uint32_t orientation = exif_orientation_from_segments(*segments);
  PixelBuffer& spare = decoded.data == worker.decoded.data() ? worker.turned : worker.decoded;
  return UprightPhoto{apply_orientation(decoded.view(), orientation, spare), converted};
}

PhotoInFlight start_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                          Size display, RenderWorker& worker, ProductFinisher& finisher) {
  if (!is_id(photo.photo_key)) throw AppError::cache("PHOTO_KEY_INVALID");
  if (display.width == 0 || display.height == 0) throw AppError::cache("DISPLAY_SIZE_INVALID");
  try {
    return start_photo_telling(photo, session_dir, display, worker, finisher);
  } catch (const OriginalFailure& original) {
    throw original.error;
  }
}

namespace {

PhotoInFlight start_photo_telling(const ScannedPhoto& photo,
                                  const std::filesystem::path& session_dir, Size display,
                                  RenderWorker& worker, ProductFinisher& finisher) {
  UprightPhoto decoded;
  try {
    decoded = read_original(photo, worker);
  } catch (const AppError& error) {
    throw OriginalFailure{for_photo(error, photo.relative_path)};
  }
  try {
    return start_products(photo, decoded, session_dir, display, worker, finisher);
  } catch (const AppError& error) {
    throw for_photo(error, photo.relative_path);
  }
}

UprightPhoto read_original(const ScannedPhoto& photo, RenderWorker& worker) {
  return decode_upright(read_scanned_photo(photo, worker.file), worker);
}

PhotoInFlight start_products(const ScannedPhoto& photo, const UprightPhoto& decoded,
                             const std::filesystem::path& session_dir, Size display,
                             RenderWorker& worker, ProductFinisher& finisher) {
  const ImageView& upright = decoded.image;
  CacheManifest manifest;
  manifest.photo_key = photo.photo_key;
  manifest.color_profile = decoded.converted_to_srgb ? "embedded_icc_to_srgb" : "assumed_srgb";
  manifest.source_width = upright.width;
  manifest.source_height = upright.height;

  const std::filesystem::path directory = session_dir / photo.photo_key;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw AppError::io(error.message());

  // Products are encoded, written, hashed and put in place here; the finisher's threads make
  // them durable together while this worker goes on to its next photo.
  const std::uint32_t columns = (upright.width + kTileSize - 1) / kTileSize;
  const std::uint32_t rows = (upright.height + kTileSize - 1) / kTileSize;
  const std::size_t count = 2 + std::size_t{columns} * rows;
  auto batch_owner = std::make_unique<ProductFinisher::Batch>(count);
  std::vector<std::filesystem::path> files;
  files.reserve(count);
  auto produce = [&](const ImageView& image, const std::filesystem::path& target, int quality) {
    StagedProduct staged = stage_product(target, worker.encoder.encode(image, quality));
    place_product(staged);
    batch_owner->set_entry(files.size(), std::move(staged.entry));
    files.push_back(target);
  };
  const Size thumbnail = fit_into(upright.width, upright.height, kThumbnailBox, kThumbnailBox);
  produce(resample_box(upright, thumbnail, worker.scaled).view(), directory / "thumbnail.jpg",
          kThumbnailQuality);
  const Size preview = fit_into(upright.width, upright.height, display.width, display.height);
  produce(resample_box(upright, preview, worker.scaled).view(), directory / "screen-preview.jpg",
          kPreviewQuality);
  for (std::uint32_t y = 0; y < upright.height; y += kTileSize) {
    for (std::uint32_t x = 0; x < upright.width; x += kTileSize) {
      const std::uint32_t width = std::min(kTileSize, upright.width - x);
      const std::uint32_t height = std::min(kTileSize, upright.height - y);
      produce(upright.crop(x, y, width, height), tile_path(directory, x, y), kPreviewQuality);
      manifest.tiles.push_back(TileEntry{x, y, width, height, {}});
    }
  }
  finisher.submit(*batch_owner, directory, std::move(files));
  return PhotoInFlight{std::move(manifest), std::move(batch_owner), photo.relative_path};
}

}  // namespace

CacheManifest finish_photo(PhotoInFlight& photo) {
  std::vector<CacheEntry> entries;
  try {
    entries = photo.products->wait();
  } catch (const AppError& error) {
    throw for_photo(error, photo.relative_path);
  }
  CacheManifest& manifest = photo.manifest;
  manifest.thumbnail = std::move(entries[0]);
  manifest.screen_preview = std::move(entries[1]);
  for (std::size_t i = 0; i < manifest.tiles.size(); ++i) {
    manifest.tiles[i].entry = std::move(entries[2 + i]);
  }
  return std::move(manifest);
}

CacheManifest render_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                           Size display, RenderWorker& worker, ProductFinisher& finisher) {
  PhotoInFlight started = start_photo(photo, session_dir, display, worker, finisher);
  return finish_photo(started);
}

CacheManifest render_photo(const ScannedPhoto& photo, const std::filesystem::path& session_dir,
                           Size display) {
  RenderWorker worker;
  ProductFinisher finisher(1);
  return render_photo(photo, session_dir, display, worker, finisher);
}

unsigned render_worker_count(unsigned processors) {
  if (processors == 0) return 2;
  return std::min(processors, 4u);
}

std::vector<CacheManifest> render_session(const std::string& session_id,
                                          const std::vector<ScannedPhoto>& photos,
                                          const std::filesystem::path& session_dir, Size display,
                                          EventSink& events, RenderProgress progress,
                                          const PhotoFinished& finished,
                                          const std::atomic<bool>* cancel,
                                          const PhotoFailed& failed) {
  if (photos.empty()) return {};
  const std::uint64_t total = progress.total != 0 ? progress.total : photos.size();
  const unsigned workers =
      std::min<unsigned>(render_worker_count(available_processors()), photos.size());

  std::vector<std::optional<CacheManifest>> results(photos.size());
  std::atomic<std::size_t> next_photo{0};
  std::atomic<std::uint64_t> completed{0};
  std::atomic<bool> stop{false};
  std::mutex failure_lock;
  std::optional<AppError> failure;

  auto report_progress = [&] {
    Json report = Json::object();
    report["sessionId"] = session_id;
    report["completed"] = progress.done_before + completed.fetch_add(1) + 1;
    report["total"] = total;
    try {
      events.emit("cache://progress", report);
    } catch (...) {
      // A sink that cannot deliver does not stop rendering.
    }
  };
  // Waits for a photo's products whose result no longer matters (the run has failed).
  auto products_settled = [](PhotoInFlight& photo) {
    try {
      photo.products->wait();
    } catch (const AppError&) {
    }
  };
  auto keep_failure = [&](AppError error) {
    // A failing worker only tries the lock: when it is busy another failure is being kept.
    if (failure_lock.try_lock()) {
      if (!failure) failure = std::move(error);
      failure_lock.unlock();
    }
    stop = true;
  };

  std::unique_ptr<ProductFinisher> finisher_pool;
  try {
    // One flush at a time per worker: each worker has at most one photo waiting for its flush.
    finisher_pool = std::make_unique<ProductFinisher>(workers);
  } catch (const std::system_error& error) {
    throw AppError::cache(error.what());
  }
  {
    ProductFinisher& finisher = *finisher_pool;
    // Each worker starts its next photo while the flushes of its previous one finish on the
    // finisher's threads; the previous photo is completed (and reported) right after.
    auto work = [&] {
      std::unique_ptr<RenderWorker> worker;
      std::optional<std::pair<std::size_t, PhotoInFlight>> previous;
      // Completes the previous photo; false when it failed.
      auto complete_previous = [&]() -> bool {
        if (!previous) return true;
        auto [index, in_flight] = std::move(*previous);
        previous.reset();
        try {
          results[index] = finish_photo(in_flight);
        } catch (const AppError& error) {
          keep_failure(error);
          return false;
        }
        if (finished) {
          try {
            finished(photos[index], *results[index]);
          } catch (...) {
            // What the caller records beside a photo is a help, not a part of the cache.
          }
        }
        report_progress();
        return true;
      };
      while (!stop) {
        if (cancel != nullptr && *cancel) {
          keep_failure(AppError::cache("CACHE_PREPARATION_STOPPED"));
          break;
        }
        const std::size_t index = next_photo.fetch_add(1);
        if (index >= photos.size()) break;
        std::optional<PhotoInFlight> started;
        bool failed_alone = false;
        try {
          if (!worker) worker = std::make_unique<RenderWorker>();
          started = start_photo_telling(photos[index], session_dir, display, *worker, finisher);
        } catch (const OriginalFailure& original) {
          if (failed) {
            failed_alone = true;
            try {
              failed(photos[index], original.error);
            } catch (...) {
              // The photo is left out whatever its report does.
            }
          } else {
            keep_failure(original.error);
          }
        } catch (const AppError& error) {
          keep_failure(error);
        } catch (const std::exception& error) {
          keep_failure(AppError::cache(error.what()));
        }
        if (failed_alone) {
          if (!complete_previous()) break;
          continue;
        }
        if (!complete_previous() || !started) {
          if (started) products_settled(*started);
          break;
        }
        previous.emplace(index, std::move(*started));
      }
      complete_previous();
    };

    ThreadGroup pool;
    try {
      pool.start(workers, work);
    } catch (const std::system_error& error) {
      stop = true;
      pool.join();
      throw AppError::cache(error.what());
    }
    pool.join();
  }
  finisher_pool.reset();

  if (failure) throw *failure;
  std::vector<CacheManifest> manifests;
  manifests.reserve(results.size());
  for (std::optional<CacheManifest>& result : results) {
    if (result) manifests.push_back(std::move(*result));
  }
  return manifests;
}

}  // namespace kavri
