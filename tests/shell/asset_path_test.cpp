/*
 * Tests resolve_asset_request, which turns the path of an asset request into a file below a cache
 * directory, and asset_content_type, which picks a response type by extension. The fixture builds
 * a real tree: one image below the cache, an outside folder, a sibling folder whose name begins
 * with the cache's name, and three symlinks, two leading out and one staying in. Requests are
 * built the way the page builds them (a slash, then the whole absolute path percent-encoded) or
 * written raw. Each case expects one of three answers: Found with the canonical file, Forbidden
 * for anything that resolves outside the cache or is malformed, and NotFound for a missing or
 * non-regular path inside it.
 */
#include "window/schemes.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/test_support.h"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using Status = AssetLookup::Status;

// Percent-encodes every byte except unreserved ones, as encodeURIComponent does for ASCII.
std::string encode_component(const std::string& text) {
  // Upper-case digits, so '/' (0x2F) becomes "%2F" and a space becomes "%20"; asset_request("/a
  // b") therefore gives "/%2Fa%20b".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    // The cast to unsigned char keeps bytes above 0x7F away from isalnum's negative-argument case,
    // so each UTF-8 byte is escaped on its own.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// The request path of kavriHost.assetUrl(path).
std::string asset_request(const fs::path& path) { return "/" + encode_component(path.string()); }

class AssetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both cases below need the same cache contents before they run, so the tree is built fresh in
    // SetUp.
    fs::create_directories(cache_ / "session-1" / "photo");
    fs::create_directories(outside_);
    fs::create_directories(evil_sibling_);
    write(cache_ / "session-1" / "photo" / "tile-0-0.jpg");
    write(outside_ / "secret.jpg");
    write(evil_sibling_ / "secret.jpg");
    // escape.jpg and escape-dir lie inside the cache by name but point outside, so they must be
    // judged by where they resolve, not by how they are spelled; inside-link.jpg resolves to the
    // tile and must still be Found.
    fs::create_symlink(outside_ / "secret.jpg", cache_ / "session-1" / "escape.jpg");
    fs::create_symlink(outside_, cache_ / "session-1" / "escape-dir");
    fs::create_symlink(cache_ / "session-1" / "photo" / "tile-0-0.jpg",
                       cache_ / "session-1" / "inside-link.jpg");
  }

  static void write(const fs::path& file) { std::ofstream(file) << "jpeg"; }

  testing::TempDir dir_;
  fs::path cache_ = dir_.path() / "cache" / "com.kavri.select";
  fs::path outside_ = dir_.path() / "cache" / "outside";
  // Shares the cache's name as a string prefix, so a request for it is Forbidden only if
  // containment is decided by whole path components.
  fs::path evil_sibling_ = dir_.path() / "cache" / "com.kavri.select-evil";
};

TEST_F(AssetPathTest, ServesOnlyRegularFilesBelowTheCacheDirectory) {
  const std::string cache = cache_.string();
  struct Case {
    const char* name;
    std::string request;
    Status expected;
  };
  // A missing file outside is Forbidden, not NotFound, so nothing about paths outside the cache is
  // revealed; the cache directory itself is not below it, and a folder below it is not a regular
  // file.
  const std::vector<Case> cases = {
      {"encoded file below", asset_request(cache_ / "session-1/photo/tile-0-0.jpg"), Status::Found},
      {"unencoded file below", cache + "/session-1/photo/tile-0-0.jpg", Status::Found},
      {"symlink staying inside", asset_request(cache_ / "session-1/inside-link.jpg"),
       Status::Found},
      {"encoded ..", asset_request(cache_ / "session-1/../../outside/secret.jpg"),
       Status::Forbidden},
      {"raw ..%2f", cache + "/session-1/..%2f..%2foutside%2fsecret.jpg", Status::Forbidden},
      {"%2e%2e segments", cache + "/%2e%2e/outside/secret.jpg", Status::Forbidden},
      {"absolute path outside", asset_request(outside_ / "secret.jpg"), Status::Forbidden},
      {"system file", asset_request("/etc/passwd"), Status::Forbidden},
      {"sibling sharing the prefix", asset_request(evil_sibling_ / "secret.jpg"),
       Status::Forbidden},
      {"symlink to a file outside", asset_request(cache_ / "session-1/escape.jpg"),
       Status::Forbidden},
      {"through a symlinked folder", asset_request(cache_ / "session-1/escape-dir/secret.jpg"),
       Status::Forbidden},
      {"missing file outside", asset_request(outside_ / "missing.jpg"), Status::Forbidden},
      {"the cache directory itself", asset_request(cache_), Status::Forbidden},
      {"relative path", "/" + encode_component("session-1/photo/tile-0-0.jpg"), Status::Forbidden},
      {"encoded NUL", cache + "/session-1/photo/tile-0-0.jpg%00.png", Status::Forbidden},
      {"malformed escape", cache + "/session-1/%zz", Status::Forbidden},
      {"truncated escape", cache + "/session-1/%2", Status::Forbidden},
      {"missing file below", asset_request(cache_ / "session-1/none.jpg"), Status::NotFound},
      {"folder below", asset_request(cache_ / "session-1"), Status::NotFound},
  };
  for (const Case& c : cases) {
    AssetLookup lookup = resolve_asset_request(cache_, c.request.c_str());
    EXPECT_EQ(lookup.status, c.expected) << c.name << ": " << c.request;
    if (lookup.status == Status::Found) {
      // Every Found case, the inside symlink included, must resolve to the one canonical tile
      // path.
      EXPECT_EQ(lookup.file, fs::canonical(cache_ / "session-1/photo/tile-0-0.jpg")) << c.name;
    }
  }
}

// The configured cache path runs through a symlinked parent, so the cache root is resolved before
// comparing; both the linked and the real spelling of a file below it count as inside.
TEST_F(AssetPathTest, ACacheDirectoryReachedThroughALinkedFolderServesBothSpellings) {
  const fs::path linked_parent = dir_.path() / "linked-cache";
  fs::create_directory_symlink(dir_.path() / "cache", linked_parent);
  const fs::path linked_cache = linked_parent / "com.kavri.select";
  struct Case {
    const char* name;
    std::string request;
    Status expected;
  };
  const std::vector<Case> cases = {
      {"as configured", asset_request(linked_cache / "session-1/photo/tile-0-0.jpg"),
       Status::Found},
      {"by its real path", asset_request(cache_ / "session-1/photo/tile-0-0.jpg"), Status::Found},
      {"outside, through the link", asset_request(linked_parent / "outside/secret.jpg"),
       Status::Forbidden},
      {"escaping symlink, through the link", asset_request(linked_cache / "session-1/escape.jpg"),
       Status::Forbidden},
      {"missing below, through the link", asset_request(linked_cache / "session-1/none.jpg"),
       Status::NotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_asset_request(linked_cache, c.request.c_str()).status, c.expected) << c.name;
  }
}

// Without an existing cache root nothing can be resolved against it, so even a path directly below
// it is Forbidden.
TEST_F(AssetPathTest, NothingIsServedBeforeTheCacheDirectoryExists) {
  fs::path missing_cache = dir_.path() / "no-cache-yet";
  EXPECT_EQ(
      resolve_asset_request(missing_cache, asset_request(missing_cache / "a.jpg").c_str()).status,
      Status::Forbidden);
}

// The extension is matched in any letter case; an unknown extension or none at all falls back to
// application/octet-stream.
TEST(AssetContentType, FollowsTheExtensionInAnyCase) {
  EXPECT_EQ(asset_content_type("/c/screen-preview.jpg"), "image/jpeg");
  EXPECT_EQ(asset_content_type("/c/THUMB.JPEG"), "image/jpeg");
  EXPECT_EQ(asset_content_type("/c/manifest.json"), "application/json");
  EXPECT_EQ(asset_content_type("/c/unknown.bin"), "application/octet-stream");
  EXPECT_EQ(asset_content_type("/c/no-extension"), "application/octet-stream");
}

}  // namespace
}  // namespace kavri
