/*
 * Tests the image cache's rendering of a scanned JPEG into cache products: 512-pixel tiles of the
 * upright image, a thumbnail and a screen preview. Each product is written as a file with its hash
 * and recorded in a CacheManifest. Fixtures are written to a temporary directory and recorded as
 * the scan would record them. They are then rendered with render_photo, and the results are
 * decoded again to check sizes, colour channels and pixels. Further tests cover the pieces
 * rendering is built from (orientation, fitting, box resampling, the JPEG writer and the staging
 * of temporary files). They also cover render_session, which renders a list of photos on a few
 * workers and reports progress as events.
 */
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "image_cache/geometry.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/products.h"
#include "image_cache/render.h"
#include "jpeg_fixtures.h"
#include "platform/system.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::decode_jpeg_file;
using testing::JpegFixture;
using testing::Progression;
using testing::TempDir;
using testing::write_bytes;
using testing::write_jpeg;

// Pixel generator for fixtures: given x, y and a channel, it returns that sample.
std::uint8_t flat_grey(std::uint32_t, std::uint32_t, int) { return 128; }
std::uint8_t mid_cmyk(std::uint32_t, std::uint32_t, int channel) {
  return channel == 3 ? 0 : 100;  // Adobe-style inverted values: no black ink
}

// The record the scan would make of `file`: its size and modification time, as rendering checks
// them against the file it reads.
ScannedPhoto scanned(const std::filesystem::path& file, const std::string& key,
                     const std::string& relative_path) {
  struct stat metadata;
  if (stat(file.c_str(), &metadata) != 0) throw std::runtime_error("no " + file.string());
  ScannedPhoto photo;
  photo.photo_key = key;
  photo.relative_path = relative_path;
  photo.file_path = file;
  photo.byte_length = static_cast<std::uint64_t>(metadata.st_size);
  // Milliseconds from the stat time, with the nanosecond part truncated: 12 s and 345,678,901 ns
  // give 12345.
  photo.modified_at_millis = static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1000000;
  return photo;
}

class RecordingEvents : public EventSink {
 public:
  // Render workers may emit from several threads, so each push takes the mutex; tests read events
  // only after rendering returns.
  void emit(const std::string& name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.push_back({name, payload});
  }
  std::vector<std::pair<std::string, Json>> events;

 private:
  std::mutex mutex_;
};

class Render : public ::testing::Test {
 protected:
  // Each photo gets a fresh key ("key-0", "key-1" and so on), so products of different photos in
  // one test never share a directory.
  ScannedPhoto photo(const std::string& name, const JpegFixture& fixture) {
    return scanned(write_jpeg(dir_.path() / "photos" / name, fixture),
                   "key-" + std::to_string(next_++), name);
  }
  ScannedPhoto photo_of_bytes(const std::string& name, const std::string& bytes) {
    write_bytes(dir_.path() / "photos" / name, bytes);
    return scanned(dir_.path() / "photos" / name, "key-" + std::to_string(next_++), name);
  }
  std::filesystem::path session_dir() const { return dir_.path() / "cache" / "session"; }
  // Returns the AppError the render must raise; a render that succeeds fails the test and yields a
  // placeholder error.
  AppError render_error(const ScannedPhoto& scanned, Size display = {1920, 1080}) {
    try {
      render_photo(scanned, session_dir(), display);
    } catch (const AppError& error) {
      return error;
    }
    ADD_FAILURE() << "rendering succeeded";
    return AppError::cache("none");
  }

  TempDir dir_;
  int next_ = 0;
};

TEST_F(Render, TilesCoverTheUprightImageExactly) {
  // Orientation 6 turns the stored 1100 × 700 into an upright 700 × 1100, and the tiles are cut
  // from that.
  CacheManifest manifest =
      render_photo(photo("a.jpg", {.width = 1100, .height = 700, .orientation = 6}), session_dir(),
                   {1920, 1080});
  EXPECT_EQ(manifest.source_width, 700u);
  EXPECT_EQ(manifest.source_height, 1100u);
  EXPECT_EQ(manifest.color_profile, "assumed_srgb");
  ASSERT_EQ(manifest.tiles.size(), 2u * 3u);
  // Tiles go row by row on a 512 grid; the last column is 700 − 512 = 188 wide and the last row
  // 1100 − 1024 = 76 high.
  const std::uint32_t expected[][4] = {{0, 0, 512, 512},   {512, 0, 188, 512},
                                       {0, 512, 512, 512}, {512, 512, 188, 512},
                                       {0, 1024, 512, 76}, {512, 1024, 188, 76}};
  for (std::size_t i = 0; i < manifest.tiles.size(); ++i) {
    const TileEntry& tile = manifest.tiles[i];
    EXPECT_EQ(tile.x, expected[i][0]);
    EXPECT_EQ(tile.y, expected[i][1]);
    EXPECT_EQ(tile.width, expected[i][2]);
    EXPECT_EQ(tile.height, expected[i][3]);
    const std::filesystem::path path = tile.entry.path;
    EXPECT_EQ(path.filename(),
              "tile-" + std::to_string(tile.x) + "-" + std::to_string(tile.y) + ".jpg");
    testing::DecodedJpeg decoded = decode_jpeg_file(path);
    EXPECT_EQ(decoded.width, tile.width);
    EXPECT_EQ(decoded.height, tile.height);
    // The manifest's entry must match a fresh hash of the file on disk.
    EXPECT_EQ(hash_cache_file(path), tile.entry);
  }
  testing::DecodedJpeg thumbnail = decode_jpeg_file(manifest.thumbnail.path);
  EXPECT_EQ(thumbnail.width, 204u);  // 700 × 320/1100 = 203.6
  EXPECT_EQ(thumbnail.height, 320u);
  EXPECT_EQ(manifest.thumbnail.path,
            (session_dir() / manifest.photo_key / "thumbnail.jpg").string());
  EXPECT_EQ(manifest.screen_preview.path,
            (session_dir() / manifest.photo_key / "screen-preview.jpg").string());
  // No temporary file stays behind after a successful photo.
  for (auto& entry : std::filesystem::directory_iterator(session_dir() / manifest.photo_key)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(Render, TwoTilesForA1024By512Photo) {
  CacheManifest manifest =
      render_photo(photo("a.jpg", {.width = 1024, .height = 512}), session_dir(), {2880, 1800});
  // 1024 is exactly two tiles wide, so no empty third column appears.
  ASSERT_EQ(manifest.tiles.size(), 2u);
  EXPECT_EQ(std::filesystem::path(manifest.tiles[1].entry.path).filename(), "tile-512-0.jpg");
  EXPECT_EQ(manifest.tiles[1].width, 512u);
}

TEST_F(Render, EnlargesSmallPhotosIntoTheBoxes) {
  CacheManifest manifest =
      render_photo(photo("a.jpg", {.width = 200, .height = 150}), session_dir(), {2880, 1800});
  testing::DecodedJpeg thumbnail = decode_jpeg_file(manifest.thumbnail.path);
  testing::DecodedJpeg preview = decode_jpeg_file(manifest.screen_preview.path);
  // Small photos are scaled up: 200 × 150 into 320 × 320 gives 320 × 240, and into 2880 × 1800 the
  // height limits the factor to 12, giving 2400 × 1800.
  EXPECT_EQ(thumbnail.width, 320u);
  EXPECT_EQ(thumbnail.height, 240u);
  EXPECT_EQ(preview.width, 2400u);
  EXPECT_EQ(preview.height, 1800u);
}

TEST_F(Render, GreyStaysGreyAndCmykBecomesRgb) {
  CacheManifest grey =
      render_photo(photo("g.jpg", {.width = 40, .height = 30, .components = 1, .pixel = flat_grey}),
                   session_dir(), {100, 100});
  testing::DecodedJpeg grey_tile = decode_jpeg_file(grey.tiles[0].entry.path);
  EXPECT_EQ(grey_tile.components, 1);
  // JPEG coding may shift the flat 128 a little, so 2 either way is allowed.
  EXPECT_NEAR(grey_tile.pixels[0], 128, 2);

  CacheManifest cmyk =
      render_photo(photo("c.jpg", {.width = 40, .height = 30, .components = 4, .pixel = mid_cmyk}),
                   session_dir(), {100, 100});
  testing::DecodedJpeg cmyk_tile = decode_jpeg_file(cmyk.tiles[0].entry.path);
  // Four-component CMYK comes out as three-component RGB at the same 40-pixel width.
  EXPECT_EQ(cmyk_tile.components, 3);
  EXPECT_EQ(cmyk_tile.width, 40u);
}

TEST_F(Render, ConvertsEmbeddedRgbProfilesAndRefusesOthers) {
  const std::string wide = testing::wide_rgb_profile();
  // The wide RGB profile, split over three APP2 segments, is reassembled and converted to sRGB.
  CacheManifest converted = render_photo(
      photo("w.jpg", {.app2_segments = testing::icc_chunks(wide, 3)}), session_dir(), {100, 100});
  EXPECT_EQ(converted.color_profile, "embedded_icc_to_srgb");

  // Three chunks declared, two present: no profile at all.
  std::vector<std::string> chunks = testing::icc_chunks(wide, 3);
  chunks.pop_back();
  CacheManifest partial =
      render_photo(photo("p.jpg", {.app2_segments = chunks}), session_dir(), {100, 100});
  EXPECT_EQ(partial.color_profile, "assumed_srgb");

  const std::string lcms_text =
      "Could not create the object.\nThe reason is not known, but it's usually caused by wrong "
      "input parameters.";
  for (const std::string& profile : {testing::grey_profile(), testing::cmyk_profile()}) {
    // Large profiles take several segments of at most 64 KiB.
    const int pieces = static_cast<int>(profile.size() / 60000 + 1);
    AppError error =
        render_error(photo("x.jpg", {.app2_segments = testing::icc_chunks(profile, pieces)}));
    EXPECT_EQ(error.kind(), AppError::Kind::Cache);
    // Grey and CMYK profiles parse but give no RGB-to-sRGB transform; the detail carries the
    // colour library's message and the photo's path.
    EXPECT_EQ(error.detail(), "ICC_TRANSFORM_FAILED: " + lcms_text + " (photo: x.jpg)");
  }
  AppError invalid =
      render_error(photo("i.jpg", {.app2_segments = testing::icc_chunks("not a profile", 1)}));
  // Bytes that are no profile at all fail earlier, as ICC_PROFILE_INVALID, with the same library
  // message.
  EXPECT_EQ(invalid.detail(), "ICC_PROFILE_INVALID: " + lcms_text + " (photo: i.jpg)");

  // A grey photo with an RGB profile becomes an RGB photo.
  CacheManifest grey =
      render_photo(photo("g.jpg", {.components = 1, .app2_segments = testing::icc_chunks(wide, 1)}),
                   session_dir(), {100, 100});
  EXPECT_EQ(decode_jpeg_file(grey.tiles[0].entry.path).components, 3);
}

TEST_F(Render, ConvertingWithTheSrgbProfileKeepsPixelsClose) {
  auto solid = [](std::uint32_t, std::uint32_t, int channel) -> std::uint8_t {
    return channel == 0 ? 200 : channel == 1 ? 90 : 30;
  };
  CacheManifest plain = render_photo(photo("a.jpg", {.width = 16, .height = 16, .pixel = solid}),
                                     session_dir(), {16, 16});
  CacheManifest converted =
      render_photo(photo("b.jpg", {.width = 16,
                                   .height = 16,
                                   .app2_segments = testing::icc_chunks(testing::srgb_profile(), 2),
                                   .pixel = solid}),
                   session_dir(), {16, 16});
  auto a = decode_jpeg_file(plain.tiles[0].entry.path).pixels;
  auto b = decode_jpeg_file(converted.tiles[0].entry.path).pixels;
  ASSERT_EQ(a.size(), b.size());
  // Converting through the sRGB profile must keep each sample within 3 of the unconverted one.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 3) << i;
}

TEST_F(Render, FailsBadInputWithItsVariant) {
  std::string valid = testing::make_jpeg({.width = 64, .height = 64});
  struct Case {
    const char* name;
    std::string bytes;
    AppError::Kind kind;
    std::string detail_part;
  };
  // A header that declares 65,000 × 65,000 pixels: refused before any pixel buffer exists.
  std::string huge = valid;
  // In a SOF0 segment, after the marker, length and precision, bytes 5–6 hold the height and 7–8
  // the width, both big-endian.
  std::size_t sof = huge.find("\xff\xc0");
  // 65000 >> 8 and 65000 & 0xFF are the high and low bytes; 65,000 × 65,000 is about 4.2 billion
  // pixels.
  huge[sof + 5] = static_cast<char>(65000 >> 8), huge[sof + 6] = static_cast<char>(65000 & 0xFF);
  huge[sof + 7] = static_cast<char>(65000 >> 8), huge[sof + 8] = static_cast<char>(65000 & 0xFF);
  // An empty detail part matches any detail, so the zero-byte case checks only the kind and the
  // photo suffix.
  const Case cases[] = {
      {"truncated", valid.substr(0, valid.size() / 2), AppError::Kind::Image, "Premature end"},
      {"zero bytes", "", AppError::Kind::Image, ""},
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), AppError::Kind::Image,
       "Not a JPEG file"},
      {"huge", huge, AppError::Kind::Image, "512 MiB"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ".jpg";
    AppError error = render_error(photo_of_bytes(name, c.bytes));
    EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.message();
    EXPECT_NE(error.detail().find(c.detail_part), std::string::npos)
        << c.name << ": " << error.message();
    // Staff learn which file to replace.
    EXPECT_TRUE(error.detail().ends_with(" (photo: " + name + ")")) << error.message();
  }

  ScannedPhoto missing;
  missing.photo_key = "gone";
  missing.relative_path = "sub/nothing.jpg";
  missing.file_path = dir_.path() / "nothing.jpg";
  // A missing file is an Io error with the system message and the recorded relative path, not the
  // absolute one.
  EXPECT_EQ(render_error(missing).kind(), AppError::Kind::Io);
  EXPECT_EQ(render_error(missing).detail(), "No such file or directory (photo: sub/nothing.jpg)");

  ScannedPhoto fine = photo("ok.jpg", {});
  // A zero display width is refused before the photo is read, and its detail has no photo suffix.
  EXPECT_EQ(render_error(fine, {0, 900}).detail(), "DISPLAY_SIZE_INVALID");
  // A key that would leave the session directory, or an empty key, is refused.
  fine.photo_key = "../escape";
  EXPECT_EQ(render_error(fine).detail(), "PHOTO_KEY_INVALID");
  fine.photo_key = "";
  EXPECT_EQ(render_error(fine).detail(), "PHOTO_KEY_INVALID");
}

TEST_F(Render, DamagedDataFailsLikeATruncatedFileAndCameraQuirksPass) {
  // A photo with real entropy-coded data (a gradient), sequential and progressive.
  const std::string sequential = testing::make_jpeg({.width = 600, .height = 400});
  const std::string progressive =
      testing::make_jpeg({.width = 256, .height = 192, .progression = Progression::Simple});
  const std::string with_restarts =
      testing::make_jpeg({.width = 64, .height = 48, .restart_rows = 1});
  std::string jfif_2 = sequential;
  jfif_2[jfif_2.find("JFIF") + 5] = 2;  // major revision 2, which no decoder knows
  std::string odd_sos = sequential;
  // Some baseline files carry zeros for the scan's spectral selection (Se).
  odd_sos[testing::entropy_data_start(sequential) - 2] = 0;
  // 32 one-bits (stuffed 0xFF bytes): longer than any Huffman code, so no code at all. libjpeg
  // checks codes one by one near the end of a scan's data (elsewhere it takes a faster path that
  // cannot tell), so the bits go there.
  std::string ones;
  for (int i = 0; i < 4; ++i) ones += std::string("\xff\x00", 2);
  // Length of the entropy-coded data: everything after the scan header except the two-byte EOI
  // marker.
  const std::size_t sequential_data =
      sequential.size() - 2 - testing::entropy_data_start(sequential);
  struct Case {
    const char* name;
    std::string bytes;
    const char* failure;    // what the detail begins with; nullptr: renders
    const char* then = "";  // what the detail holds after it
  };
  // The grey 64 × 48 fixture claiming 20000 × 20000 passes the size check and then runs out of
  // data. Two stray bytes before EOI render while 100 fail, so the tolerance lies between them.
  const Case cases[] = {
      {"two thirds of the scan cut out, EOI kept", testing::cut_entropy_data(sequential, 1.0 / 3),
       "Corrupt JPEG data: premature end of data segment"},
      {"64 x 48 grey declaring 20000 x 20000",
       testing::claim_size(testing::make_jpeg({.width = 64, .height = 48, .components = 1}), 20000,
                           20000),
       "Corrupt JPEG data: premature end of data segment"},
      {"bits that are no Huffman code",
       testing::overwrite_entropy_data(sequential, sequential_data - 200, ones),
       "Corrupt JPEG data: bad Huffman code"},
      {"junk inserted in the middle of a scan",
       testing::overwrite_entropy_data(sequential, sequential_data / 2, std::string(300, 'x')),
       "Corrupt JPEG data: "},
      {"last progressive scan cut short", testing::cut_entropy_data(progressive, 0.5),
       "Corrupt JPEG data: premature end of data segment"},
      {"bytes inserted inside a scan, before a restart marker",
       testing::insert_before_marker(with_restarts, 0xD0, std::string(40, 'x')),
       "Corrupt JPEG data: ", "extraneous bytes before marker 0xd0"},
      {"many stray bytes after the last scan",
       testing::insert_before_marker(sequential, 0xD9, std::string(100, 'x')),
       "Corrupt JPEG data: ", "extraneous bytes before marker 0xd9"},
      {"many stray bytes after the last progressive scan",
       testing::insert_before_marker(progressive, 0xD9, std::string(100, 'x')),
       "Corrupt JPEG data: ", "extraneous bytes before marker 0xd9"},
      {"thousands of nearly empty progressive scans",
       testing::make_jpeg(
           {.width = 16, .height = 16, .progression = Progression::EveryCoefficient}),
       "JPEG has more than 200 scans; refusing to decode it"},
      // What cameras and editors really write renders.
      {"a few stray bytes after the last scan",
       testing::insert_before_marker(sequential, 0xD9, "xy"), nullptr},
      {"a few stray bytes after the last progressive scan",
       testing::insert_before_marker(progressive, 0xD9, "xy"), nullptr},
      {"unknown JFIF revision", jfif_2, nullptr},
      {"odd SOS parameters in a sequential scan", odd_sos, nullptr},
      {"restart markers", with_restarts, nullptr},
      {"libjpeg's progressive script", progressive, nullptr},
  };
  for (const Case& c : cases) {
    // Every case writes p.jpg again, under a new key.
    ScannedPhoto scanned = photo_of_bytes("p.jpg", c.bytes);
    if (c.failure == nullptr) {
      EXPECT_NO_THROW(render_photo(scanned, session_dir(), {100, 100})) << c.name;
      continue;
    }
    // A damaged file must fail as an Image error whose detail begins with the failure, contains
    // the then text and ends with the photo path.
    AppError error = render_error(scanned);
    EXPECT_EQ(error.kind(), AppError::Kind::Image) << c.name << ": " << error.message();
    EXPECT_TRUE(error.detail().starts_with(c.failure)) << c.name << ": " << error.message();
    EXPECT_NE(error.detail().find(c.then), std::string::npos) << c.name << ": " << error.message();
    EXPECT_TRUE(error.detail().ends_with(" (photo: p.jpg)")) << c.name << ": " << error.message();
  }
}

TEST_F(Render, RendersOnlyTheFileTheScanRecorded) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  };
  // Each change after the scan alters the recorded size, modification time or file type. The link
  // keeps the same bytes, size and time, since rename keeps the time, so a path that has become a
  // link must be refused too.
  const Case cases[] = {
      {"overwritten", [](const std::filesystem::path& file) { write_jpeg(file, {.width = 20}); }},
      {"touched",
       [](const std::filesystem::path& file) {
         std::filesystem::last_write_time(
             file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
       }},
      {"grown by a byte",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << 'x'; }},
      {"replaced by a FIFO",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       }},
      {"replaced by a link to the same bytes",
       [](const std::filesystem::path& file) {
         std::filesystem::rename(file, file.string() + ".moved");
         std::filesystem::create_symlink(file.string() + ".moved", file);
       }},
  };
  for (const Case& c : cases) {
    ScannedPhoto recorded = photo("sub/IMG_1.jpg", {});
    c.change(recorded.file_path);
    AppError error = render_error(recorded);
    EXPECT_EQ(error.kind(), AppError::Kind::Io) << c.name;
    EXPECT_EQ(error.detail(), "PHOTO_CHANGED_DURING_PREPARATION (photo: sub/IMG_1.jpg)") << c.name;
    // A refused photo leaves no directory for its key under the session directory.
    EXPECT_FALSE(std::filesystem::exists(session_dir() / recorded.photo_key)) << c.name;
    // Cleared so the next case writes sub/IMG_1.jpg afresh.
    std::filesystem::remove_all(dir_.path() / "photos");
  }
}

TEST(Orientation, MakesEveryOrientationUpright) {
  // A 3 × 2 grey image with distinct values: a b c / d e f.
  const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6};
  // Fields: pixels, width 3, height 2, one component, 3 bytes per row.
  ImageView source{stored, 3, 2, 1, 3};
  struct Case {
    std::uint32_t orientation;
    Size size;
    std::vector<std::uint8_t> pixels;
  };
  // Values follow the EXIF orientations; 6, for example, turns the image a quarter turn clockwise,
  // so its first row is d a. Values 0 and 9, outside 1 to 8, leave it as stored.
  const Case cases[] = {
      {1, {3, 2}, {1, 2, 3, 4, 5, 6}}, {2, {3, 2}, {3, 2, 1, 6, 5, 4}},
      {3, {3, 2}, {6, 5, 4, 3, 2, 1}}, {4, {3, 2}, {4, 5, 6, 1, 2, 3}},
      {5, {2, 3}, {1, 4, 2, 5, 3, 6}}, {6, {2, 3}, {4, 1, 5, 2, 6, 3}},
      {7, {2, 3}, {6, 3, 5, 2, 4, 1}}, {8, {2, 3}, {3, 6, 2, 5, 1, 4}},
      {0, {3, 2}, {1, 2, 3, 4, 5, 6}}, {9, {3, 2}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    PixelBuffer buffer;
    ImageView upright = apply_orientation(source, c.orientation, buffer);
    EXPECT_EQ((Size{upright.width, upright.height}), c.size) << c.orientation;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < upright.height; ++y) {
      // Copies row by row, so the view's stride, not its width, steps between rows.
      pixels.insert(pixels.end(), upright.row(y), upright.row(y) + upright.width);
    }
    EXPECT_EQ(pixels, c.pixels) << "orientation " << c.orientation;
  }
}

TEST(Fit, KeepsTheAspectRatio) {
  // Sizes round to the nearest pixel: 4000 × 6000 scaled by 320/6000 gives 213.3, so 213.
  EXPECT_EQ(fit_into(4000, 6000, 320, 320), (Size{213, 320}));
  EXPECT_EQ(fit_into(200, 150, 320, 320), (Size{320, 240}));
  EXPECT_EQ(fit_into(200, 150, 2880, 1800), (Size{2400, 1800}));
  EXPECT_EQ(fit_into(10000, 1, 320, 320), (Size{320, 1}));  // never below 1
}

TEST(BoxFilter, AveragesCellsAndBlendsWhenEnlarging) {
  PixelBuffer buffer;
  // Halving a 4 × 2 grey image: means of 2 × 2 cells, halves rounded up.
  const std::uint8_t shrink[] = {10, 20, 30, 41, 10, 20, 30, 40};
  // The first cell is (10 + 20 + 10 + 20) / 4 = 15.
  Image half = resample_box({shrink, 4, 2, 1, 4}, {2, 1}, buffer);
  EXPECT_EQ(half.data[0], 15);
  EXPECT_EQ(half.data[1], 35);  // (30 + 41 + 30 + 40) / 4 = 35.25
  // Doubling a 2 × 1 image horizontally: columns 0 and 2 take a source pixel each; column 1's
  // cell is empty and blends its neighbours; column 3 sits on the last pixel.
  const std::uint8_t grow[] = {0, 100};
  Image doubled = resample_box({grow, 2, 1, 1, 2}, {4, 1}, buffer);
  EXPECT_EQ(std::vector<std::uint8_t>(doubled.data, doubled.data + 4),
            (std::vector<std::uint8_t>{0, 50, 100, 100}));
  // A 1 × 1 image fills any box with its value.
  const std::uint8_t one[] = {7, 8, 9};
  // The 1 × 1 source has three components, so the 3 × 2 box holds 18 bytes; the first and last
  // channel of each pixel are checked.
  Image filled = resample_box({one, 1, 1, 3, 3}, {3, 2}, buffer);
  for (std::size_t i = 0; i < 18; i += 3) {
    EXPECT_EQ(filled.data[i], 7);
    EXPECT_EQ(filled.data[i + 2], 9);
  }
}

TEST(JpegProduct, WritesTheFixedEncoderSettings) {
  TempDir dir;
  std::vector<std::uint8_t> pixels(40 * 24 * 3, 90);
  // 40 × 24 RGB with 120 bytes per row, at quality 92.
  CacheEntry entry =
      write_jpeg_product({pixels.data(), 40, 24, 3, 120}, dir.path() / "p" / "x.jpg", 92);
  const std::string bytes = testing::read_bytes(entry.path);
  EXPECT_EQ(entry.byte_length, bytes.size());
  auto segments = parse_jpeg_header(bytes);
  ASSERT_TRUE(segments.has_value());
  std::vector<std::uint8_t> markers;
  for (const JpegSegment& segment : *segments) {
    markers.push_back(segment.marker);
    if (segment.marker == 0xE0) {
      // JFIF 1.02, density unit 0, density 1 × 1, no thumbnail.
      EXPECT_EQ(segment.payload, std::string("JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00", 14));
    }
    if (segment.marker == 0xC0) {
      // The SOF0 payload is 6 header bytes plus 3 per component; the second byte of each component
      // is its sampling factors, and 0x11 means no chroma subsampling.
      ASSERT_EQ(segment.payload.size(), 6u + 3 * 3);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(segment.payload[6 + 3 * c + 1], 0x11) << c;
    }
    if (segment.marker == 0xDB) {
      // Annex K luminance table, scaled for quality 92: (16 × 16 + 50) / 100 = 3 first.
      EXPECT_EQ(static_cast<std::uint8_t>(segment.payload[1]), 3);
    }
  }
  // No restart interval (DRI), no APP1 or APP2 metadata, and only the baseline frame type: no
  // progressive or extended-sequential SOF.
  for (std::uint8_t forbidden : {0xDD, 0xE1, 0xE2, 0xC2, 0xC1}) {
    EXPECT_EQ(std::count(markers.begin(), markers.end(), forbidden), 0) << int(forbidden);
  }
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC4), 4);  // the four Annex K.3 tables

  std::vector<std::uint8_t> grey(8 * 8, 50);
  // An 8 × 8 one-component buffer stays grey in the written file.
  CacheEntry grey_entry = write_jpeg_product({grey.data(), 8, 8, 1, 8}, dir.path() / "g.jpg", 88);
  EXPECT_EQ(decode_jpeg_file(grey_entry.path).components, 1);

  try {
    // A width of 0 must fail as an Image error.
    write_jpeg_product({pixels.data(), 0, 24, 3, 120}, dir.path() / "zero.jpg", 92);
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppError::Kind::Image);
  }
  try {
    // A bare file name with no directory part is refused.
    write_jpeg_product({pixels.data(), 4, 4, 3, 12}, "nameonly.jpg", 92);
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.detail(), "CACHE_PATH_INVALID");
  }
}

TEST(JpegProduct, TemporaryNamesCountUpAndNeverCollide) {
  TempDir dir;
  std::vector<std::uint8_t> pixels(4 * 4 * 3, 1);
  const std::filesystem::path target = dir.path() / "t.jpg";
  // A stale temporary under the very next name makes that write fail; the counter has moved
  // on, so the next write uses a new name and succeeds.
  const std::uint64_t next = next_product_number() + 1;
  // Temporaries sit next to the target as ".<name>.<pid>.<counter>.tmp".
  auto temporary_name = [](std::uint64_t n) {
    return ".t.jpg." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp";
  };
  write_bytes(dir.path() / temporary_name(next), "stale");
  // Staging must not overwrite an existing file, so it fails with an Io error but still uses up
  // its number.
  try {
    stage_product(target, "abc");
    ADD_FAILURE() << "the stale temporary was overwritten";
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppError::Kind::Io);
  }
  StagedProduct staged = stage_product(target, "abc");
  EXPECT_EQ(staged.temporary.filename(), temporary_name(next + 1));
  // Commit moves the temporary onto the target, so the target holds the bytes and the temporary is
  // gone.
  commit_product(staged);
  EXPECT_EQ(testing::read_bytes(target), "abc");
  EXPECT_EQ(testing::read_bytes(dir.path() / temporary_name(next)), "stale");
  EXPECT_FALSE(std::filesystem::exists(staged.temporary));
  // Writing over an existing product replaces it.
  write_jpeg_product({pixels.data(), 4, 4, 3, 12}, target, 92);
  EXPECT_NE(testing::read_bytes(target), "abc");
}

// A write that fails half-way (a full disk; here the file size limit) leaves no temporary behind:
// the sweep spares a live process's files, so nothing else would remove it.
TEST(JpegProduct, AFailedWriteRemovesItsTemporary) {
  TempDir dir;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
  // process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_action;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved_action), 0);
  struct rlimit limit = saved;
  // 4096 bytes: a quarter of the 16384 written below.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::optional<AppError> failure;
  try {
    stage_product(dir.path() / "big.jpg", std::string(16384, 'x'));
  } catch (const AppError& error) {
    failure = error;
  }
  // The limit and the handler are restored before any ASSERT below can return early and leave them
  // in place.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &saved_action, nullptr);
  ASSERT_TRUE(failure.has_value()) << "the write past the limit succeeded";
  EXPECT_EQ(failure->kind(), AppError::Kind::Io);
  // Neither the target nor a temporary remains in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Pins this thread (and the threads it starts) to one processor while it lives.
class OneProcessor {
 public:
  OneProcessor() {
    // The thread's current mask is saved for the destructor to restore.
    sched_getaffinity(0, sizeof(saved_), &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Keeps only the lowest-numbered processor of the saved mask.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    // Changes the calling thread only; threads started later inherit the mask, and the session
    // test checks that available_processors() then reports one.
    sched_setaffinity(0, sizeof(one), &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  // Not copyable, so exactly one object restores the saved mask.
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_;
};

TEST(RenderSession, StopsAtTheFirstFailureAndReportsProgress) {
  TempDir dir;
  std::vector<ScannedPhoto> photos;
  for (int i = 0; i < 6; ++i) {
    const std::string key = "p" + std::to_string(i);
    photos.push_back(scanned(write_jpeg(dir.path() / (key + ".jpg"), {}), key, key + ".jpg"));
  }
  RecordingEvents events;
  // Six default fixtures rendered for a 64 × 64 display.
  std::vector<CacheManifest> manifests =
      render_session("sess", photos, dir.path() / "cache", {64, 64}, events);
  ASSERT_EQ(manifests.size(), photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i)
    EXPECT_EQ(manifests[i].photo_key, photos[i].photo_key);
  ASSERT_EQ(events.events.size(), photos.size());
  std::vector<int> completed;
  for (auto& [name, payload] : events.events) {
    EXPECT_EQ(name, "cache://progress");
    EXPECT_EQ(payload["sessionId"], "sess");
    EXPECT_EQ(payload["total"], 6);
    completed.push_back(payload["completed"].get<int>());
  }
  // Sorted because workers may finish in any order; each count from 1 to 6 must appear once.
  std::sort(completed.begin(), completed.end());
  EXPECT_EQ(completed, (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // A later photo breaks. On one processor (one render worker) the order is exact: the photos
  // before it are finished and reported, and no photo after it is started.
  write_bytes(photos[3].file_path, "broken");
  // Rescanned so the size and time match the broken bytes; otherwise the photo would fail as
  // changed, not as a bad image.
  photos[3] = scanned(photos[3].file_path, "p3", "p3.jpg");  // as a new scan would find it
  auto render_failing = [&](const std::filesystem::path& cache, RecordingEvents& recorded) {
    try {
      render_session("sess", photos, cache, {64, 64}, recorded);
      ADD_FAILURE() << "the run succeeded";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppError::Kind::Image);
    }
  };
  const std::filesystem::path one_worker_cache = dir.path() / "cache-one-worker";
  RecordingEvents failing;
  {
    OneProcessor one_processor;
    // One processor must mean one worker, or the exact order checked below would not hold.
    ASSERT_EQ(render_worker_count(available_processors()), 1u);
    render_failing(one_worker_cache, failing);
  }
  // Photos 0–2 are reported, the broken photo 3 is not, and 4 and 5 are never started.
  EXPECT_EQ(failing.events.size(), 3u);
  for (int i : {0, 1, 2})
    EXPECT_TRUE(std::filesystem::exists(one_worker_cache / photos[i].photo_key));
  for (int i : {4, 5}) {
    EXPECT_FALSE(std::filesystem::exists(one_worker_cache / photos[i].photo_key)) << i;
  }
  // With every processor the run fails the same way; the broken photo is never reported.
  RecordingEvents parallel;
  render_failing(dir.path() / "cache-parallel", parallel);
  // Parallel workers may finish some photos after photo 3, but never all six.
  EXPECT_LT(parallel.events.size(), photos.size());
  // An empty list returns no manifests.
  EXPECT_TRUE(render_session("sess", {}, dir.path() / "cache", {64, 64}, failing).empty());
}

TEST(RenderSession, UsesAtMostFourWorkers) {
  // Worker counts follow the processor count up to a cap of four.
  EXPECT_EQ(render_worker_count(1), 1u);
  EXPECT_EQ(render_worker_count(2), 2u);
  EXPECT_EQ(render_worker_count(16), 4u);
  // A processor count of 0 gives two workers.
  EXPECT_EQ(render_worker_count(0), 2u);
}

}  // namespace
}  // namespace kavri
