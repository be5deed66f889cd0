// Measures the preview pipeline on a corpus folder.
//
//   pipeline_bench floor DIR         decode + resample + encode every product, no files written
//   pipeline_bench stages DIR        one thread, time per stage of the real pipeline
//   pipeline_bench prepare DIR ROOT  "prepare_session_cache" then "verify_cache_manifest"
//   pipeline_bench verify ROOT       "verify_cache_manifest" of a prepared cache, fresh process
//
// Prints one "name value unit" line per figure.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_write.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/render.h"
#include "image_cache/scan.h"
#include "platform/system.h"

namespace kavri {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Size kDisplay{1920, 1080};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The whole file in one buffer, as the pipeline reads it.
std::string read_file(const std::filesystem::path& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<ScannedPhoto> corpus(const std::string& folder) { return scan_folder("bench", folder); }

// The same work as a preparation on the same number of threads: decode, colour transform,
// orientation, both resamples and every encode. No files, flushes, hashing or records.
void floor_run(const std::vector<ScannedPhoto>& photos) {
  const unsigned workers = render_worker_count(available_processors());
  std::atomic<std::size_t> next{0};
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      RenderWorker worker;
      for (std::size_t i = next++; i < photos.size(); i = next++) {
        std::string file = read_file(photos[i].file_path);
        const ImageView view = decode_upright(file, worker).image;
        worker.encoder.encode(
            resample_box(view, fit_into(view.width, view.height, kThumbnailBox, kThumbnailBox),
                         worker.scaled)
                .view(),
            kThumbnailQuality);
        worker.encoder.encode(
            resample_box(view, fit_into(view.width, view.height, kDisplay.width, kDisplay.height),
                         worker.scaled)
                .view(),
            kPreviewQuality);
        for (std::uint32_t y = 0; y < view.height; y += kTileSize) {
          for (std::uint32_t x = 0; x < view.width; x += kTileSize) {
            worker.encoder.encode(view.crop(x, y, std::min(kTileSize, view.width - x),
                                            std::min(kTileSize, view.height - y)),
                                  kPreviewQuality);
          }
        }
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  double elapsed = seconds_since(start);
  std::printf("floor_threads %u\n", workers);
  std::printf("floor_wall %.3f s\n", elapsed);
  std::printf("floor_per_photo %.1f ms\n", elapsed * 1000 / photos.size());
  std::printf("floor_peak_rss %.1f MiB\n", peak_rss_kib() / 1024.0);
}

// CPU time of the calling thread: the stage figures stay meaningful on a busy machine.
struct CpuClock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
};
double seconds_since(double start) { return CpuClock::now() - start; }

// The real pipeline's stages on one thread, summed over the corpus. CPU stages are measured in
// thread CPU time; the flush and rename in wall time (it waits for the disk).
void stages_run(const std::vector<ScannedPhoto>& photos, const std::filesystem::path& scratch) {
  RenderWorker worker;
  double read = 0, decode = 0, colour = 0, orient = 0, resample = 0, encode = 0, stage = 0,
         commit = 0, hash = 0;
  std::size_t products = 0;
  std::filesystem::create_directories(scratch);
  for (const ScannedPhoto& photo : photos) {
    double t = CpuClock::now();
    std::string file = read_file(photo.file_path);
    read += seconds_since(t), t = CpuClock::now();
    Image image = worker.decoder.decode(file, worker.decoded);
    decode += seconds_since(t), t = CpuClock::now();
    auto segments = parse_jpeg_header(file);
    std::vector<std::string_view> app2;
    for (const JpegSegment& s : *segments) {
      if (s.marker == kMarkerApp2) app2.push_back(s.payload);
    }
    if (auto profile = assemble_icc_profile(app2)) worker.color.to_srgb(*profile, image);
    colour += seconds_since(t), t = CpuClock::now();
    ImageView upright =
        apply_orientation(image.view(), exif_orientation_from_segments(*segments), worker.turned);
    orient += seconds_since(t), t = CpuClock::now();
    Image thumb =
        resample_box(upright, fit_into(upright.width, upright.height, 320, 320), worker.scaled);
    resample += seconds_since(t), t = CpuClock::now();
    std::string thumb_bytes(worker.encoder.encode(thumb.view(), kThumbnailQuality));
    encode += seconds_since(t), t = CpuClock::now();
    resample_box(upright, fit_into(upright.width, upright.height, kDisplay.width, kDisplay.height),
                 worker.scaled);
    resample += seconds_since(t);
    for (std::uint32_t y = 0; y < upright.height; y += kTileSize) {
      for (std::uint32_t x = 0; x < upright.width; x += kTileSize) {
        t = CpuClock::now();
        std::string_view bytes =
            worker.encoder.encode(upright.crop(x, y, std::min(kTileSize, upright.width - x),
                                               std::min(kTileSize, upright.height - y)),
                                  kPreviewQuality);
        encode += seconds_since(t), t = CpuClock::now();
        StagedProduct staged = stage_product(scratch / "tile.jpg", bytes);
        stage += seconds_since(t);
        auto wall = Clock::now();
        commit_product(staged);
        commit += seconds_since(wall), t = CpuClock::now();
        hash_cache_file(scratch / "tile.jpg");
        hash += seconds_since(t);
        ++products;
      }
    }
  }
  const double n = static_cast<double>(photos.size());
  std::printf("stage_read %.1f ms/photo\n", read * 1000 / n);
  std::printf("stage_decode %.1f ms/photo\n", decode * 1000 / n);
  std::printf("stage_colour %.1f ms/photo (averaged over all photos)\n", colour * 1000 / n);
  std::printf("stage_orientation %.1f ms/photo\n", orient * 1000 / n);
  std::printf("stage_resample %.1f ms/photo\n", resample * 1000 / n);
  std::printf("stage_encode %.1f ms/photo\n", encode * 1000 / n);
  std::printf("stage_temp_write %.1f ms/photo\n", stage * 1000 / n);
  std::printf("stage_fsync_rename %.1f ms/photo (%.2f ms/file)\n", commit * 1000 / n,
              commit * 1000 / products);
  std::printf("stage_hash_readback %.1f ms/photo\n", hash * 1000 / n);
}

void prepare_run(const std::string& folder, const std::string& root) {
  AppState state;
  NullEventSink events;
  CommandContext context{state, events, nullptr};
  Dispatcher dispatcher = make_dispatcher();
  const long baseline = peak_rss_kib();
  Json args = {{"input",
                {{"sessionId", "bench"},
                 {"folderPath", folder},
                 {"cacheRoot", root},
                 {"displayPixels", {{"width", kDisplay.width}, {"height", kDisplay.height}}}}}};
  auto start = Clock::now();
  CommandOutcome prepared = dispatcher.dispatch(context, "prepare_session_cache", args);
  double prepare = seconds_since(start);
  Json verify_args = {{"sessionId", "bench"}};
  start = Clock::now();
  CommandOutcome verified = dispatcher.dispatch(context, "verify_cache_manifest", verify_args);
  double verify = seconds_since(start);
  if (prepared.kind != CommandOutcome::Kind::Ok || verified.value["code"] != "CACHE_READY") {
    std::fprintf(stderr, "prepare failed: %s %s\n", prepared.value.dump().c_str(),
                 verified.value.dump().c_str());
    std::exit(1);
  }
  std::size_t files = 0;
  for (const Json& photo : prepared.value["photos"]) files += 2 + photo["tiles"].size();
  const unsigned workers = render_worker_count(available_processors());
  std::printf("prepare_wall %.3f s\n", prepare);
  std::printf("verify_wall %.3f s\n", verify);
  std::printf("prepare_plus_verify %.3f s\n", prepare + verify);
  std::printf("cache_files %zu\n", files);
  std::printf("peak_rss %.1f MiB (baseline %.1f MiB, %u workers)\n", peak_rss_kib() / 1024.0,
              baseline / 1024.0, workers);
  std::printf("peak_rss_per_worker %.1f MiB\n", (peak_rss_kib() - baseline) / 1024.0 / workers);
}

// "verify_cache_manifest" alone, in a fresh process, after "load_session_cache" registered the
// cache: the figure to hold against b3sum over the same files.
void verify_run(const std::string& root) {
  AppState state;
  NullEventSink events;
  CommandContext context{state, events, nullptr};
  Dispatcher dispatcher = make_dispatcher();
  Json load_args = {{"sessionId", "bench"}, {"cacheRoot", root}};
  dispatcher.dispatch(context, "load_session_cache", load_args);
  Json verify_args = {{"sessionId", "bench"}};
  auto start = Clock::now();
  CommandOutcome verified = dispatcher.dispatch(context, "verify_cache_manifest", verify_args);
  double elapsed = seconds_since(start);
  if (verified.value["code"] != "CACHE_READY") {
    std::fprintf(stderr, "verify failed: %s\n", verified.value.dump().c_str());
    std::exit(1);
  }
  std::printf("verify_only_wall %.3f s\n", elapsed);
}

}  // namespace
}  // namespace kavri

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pipeline_bench floor|stages|prepare DIR [ROOT]\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "floor") {
    kavri::floor_run(kavri::corpus(argv[2]));
  } else if (mode == "stages" && argc == 4) {
    kavri::stages_run(kavri::corpus(argv[2]), argv[3]);
  } else if (mode == "verify") {
    kavri::verify_run(argv[2]);
  } else if (mode == "prepare" && argc == 4) {
    kavri::prepare_run(argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "unknown mode or missing argument\n");
    return 2;
  }
  return 0;
}
