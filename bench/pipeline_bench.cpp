// Measures the preview pipeline on a corpus folder.
//
//   pipeline_bench floor DIR         decode + resample + encode every product, no files written
//   pipeline_bench stages DIR        one thread, time per stage of the real pipeline
//   pipeline_bench prepare DIR ROOT  "prepare_session_cache" then "verify_cache_manifest"
//   pipeline_bench verify ROOT       "verify_cache_manifest" of a prepared cache, fresh process
//   pipeline_bench regenerate DIR ROOT
//                                    a full preparation; then another order's preparation killed
//                                    at 90 % and prepared again ("重新生成预览")
//
// Prints one "name value unit" line per figure.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/render.h"
#include "image_cache/scan.h"
#include "platform/atomic_write.h"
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

// The commands on a store of their own beside the cache root, as the window runs them.
struct BenchApp {
  explicit BenchApp(const std::filesystem::path& data_dir) {
    state.store = Store::open(data_dir);
    state.paths = AppPaths{data_dir, data_dir / "cache"};
  }
  CommandOutcome call(const char* command, Json args, EventSink* sink = nullptr) {
    CommandContext context{state, sink != nullptr ? *sink : events, nullptr};
    return dispatcher.dispatch(context, command, args);
  }
  // The session as the setup screen creates it, from a scan of the folder.
  void create_session(const std::string& id, const std::string& folder) {
    Json photos =
        call("scan_photo_folder", {{"input", {{"sessionId", id}, {"folderPath", folder}}}}).value;
    Json input = {{"id", id},
                  {"orderId", "KV-BENCH"},
                  {"createdAt", "2026-01-01T00:00:00.000Z"},
                  {"photos", Json::array()},
                  {"folderPath", folder}};
    for (const Json& photo : photos) {
      input["photos"].push_back({{"photoKey", photo["photoKey"]},
                                 {"sequenceNumber", photo["sequenceNumber"]},
                                 {"displayName", photo["displayName"]}});
    }
    call("create_local_session", {{"input", input}});
  }
  Json prepare_args(const std::string& id, const std::string& folder, const std::string& root) {
    return {{"input",
             {{"sessionId", id},
              {"folderPath", folder},
              {"cacheRoot", root},
              {"displayPixels", {{"width", kDisplay.width}, {"height", kDisplay.height}}}}}};
  }

  AppState state;
  NullEventSink events;
  Dispatcher dispatcher = make_dispatcher();
};

std::filesystem::path data_dir_of(const std::string& root) { return root + ".data"; }

// A run that cannot give its figures: main prints why and fails, after every destructor ran.
class BenchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void prepare_run(const std::string& folder, const std::string& root) {
  BenchApp app(data_dir_of(root));
  app.create_session("bench", folder);
  const long baseline = peak_rss_kib();
  auto start = Clock::now();
  CommandOutcome prepared =
      app.call("prepare_session_cache", app.prepare_args("bench", folder, root));
  double prepare = seconds_since(start);
  start = Clock::now();
  CommandOutcome verified = app.call("verify_cache_manifest", {{"sessionId", "bench"}});
  double verify = seconds_since(start);
  if (prepared.kind != CommandOutcome::Kind::Ok || verified.value["code"] != "CACHE_READY") {
    throw BenchFailure("prepare failed: " + prepared.value.dump() + " " + verified.value.dump());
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
  BenchApp app(data_dir_of(root));
  app.call("load_session_cache", {{"sessionId", "bench"}, {"cacheRoot", root}});
  auto start = Clock::now();
  CommandOutcome verified = app.call("verify_cache_manifest", {{"sessionId", "bench"}});
  double elapsed = seconds_since(start);
  if (verified.value["code"] != "CACHE_READY") {
    throw BenchFailure("verify failed: " + verified.value.dump());
  }
  std::printf("verify_only_wall %.3f s\n", elapsed);
}

// Kills its own process once 90 % of the photos are reported done.
class KillAtNinetyPercent : public EventSink {
 public:
  void emit(const std::string&, const Json& payload) override {
    const auto completed = payload["completed"].get<std::uint64_t>();
    if (completed * 10 >= payload["total"].get<std::uint64_t>() * 9) kill(getpid(), SIGKILL);
  }
};

// Counts the photos a preparation renders: one report each after the first, which counts what
// was taken from disk.
class CountingReports : public EventSink {
 public:
  void emit(const std::string&, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (first < 0) first = payload["completed"].get<std::int64_t>();
    ++reports;
  }
  std::mutex mutex_;
  std::int64_t first = -1;
  std::int64_t reports = 0;
};

// A full preparation of one order, then another order's (on a store and cache of its own, so
// that nothing of the first serves it) killed at 90 % and prepared again: the time of that
// second preparation against the full one.
void regenerate_run(const std::string& folder, const std::string& root) {
  const std::string full_root = root + "/full";
  const std::string cut_root = root + "/cut";
  double full = 0;
  {
    BenchApp app(data_dir_of(full_root));
    app.create_session("full", folder);
    auto start = Clock::now();
    CommandOutcome prepared =
        app.call("prepare_session_cache", app.prepare_args("full", folder, full_root));
    full = seconds_since(start);
    if (prepared.kind != CommandOutcome::Kind::Ok) {
      throw BenchFailure("preparation failed: " + prepared.value.dump());
    }
  }
  BenchApp(data_dir_of(cut_root)).create_session("cut", folder);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    BenchApp app(data_dir_of(cut_root));
    KillAtNinetyPercent killer;
    app.call("prepare_session_cache", app.prepare_args("cut", folder, cut_root), &killer);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSIGNALED(status)) {
    throw BenchFailure("the preparation was not killed");
  }
  BenchApp app(data_dir_of(cut_root));
  CountingReports reports;
  auto start = Clock::now();
  CommandOutcome prepared =
      app.call("prepare_session_cache", app.prepare_args("cut", folder, cut_root), &reports);
  const double regenerate = seconds_since(start);
  if (prepared.kind != CommandOutcome::Kind::Ok || prepared.value["readiness"]["ready"] != true) {
    throw BenchFailure("regeneration failed: " + prepared.value.dump());
  }
  const std::size_t total = prepared.value["photos"].size();
  std::printf("regenerate_full_wall %.3f s\n", full);
  std::printf("regenerate_after_kill_wall %.3f s\n", regenerate);
  std::printf("regenerate_taken %lld of %zu photos\n", static_cast<long long>(reports.first),
              total);
  std::printf("regenerate_rendered %lld photos\n", static_cast<long long>(reports.reports - 1));
  std::printf("regenerate_ratio %.3f\n", regenerate / full);
}

}  // namespace
}  // namespace kavri

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pipeline_bench floor|stages|prepare DIR [ROOT]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  try {
    if (mode == "floor") {
      kavri::floor_run(kavri::corpus(argv[2]));
    } else if (mode == "stages" && argc == 4) {
      kavri::stages_run(kavri::corpus(argv[2]), argv[3]);
    } else if (mode == "verify") {
      kavri::verify_run(argv[2]);
    } else if (mode == "prepare" && argc == 4) {
      kavri::prepare_run(argv[2], argv[3]);
    } else if (mode == "regenerate" && argc == 4) {
      kavri::regenerate_run(argv[2], argv[3]);
    } else {
      std::fprintf(stderr, "unknown mode or missing argument\n");
      return 2;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "failed\n");
    return 1;
  }
  return 0;
}
