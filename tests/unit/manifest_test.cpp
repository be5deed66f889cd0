/*
 * Tests the cache manifest's JSON form through encode_manifest and decode_manifest, the session id
 * check, and the readiness answers for empty or unknown sessions. sample_photo is the reference
 * record for the round trip, and decode_error turns each refusal into its detail text so the table
 * of invalid files can match messages, answering "accepted" when decoding succeeds.
 */
#include <gtest/gtest.h>

#include "base/app_error.h"
#include "image_cache/manifest.h"

namespace kavri {
namespace {

// One photo with thumbnail, screen preview and a single 512-pixel tile; each file record gives a
// path, a byte length and a 64-character string.
CacheManifest sample_photo() {
  CacheManifest photo;
  photo.photo_key = "abc";
  photo.source_width = 700;
  photo.source_height = 1100;
  photo.color_profile = "assumed_srgb";
  photo.thumbnail = {"/c/s/abc/thumbnail.jpg", 10, std::string(64, 'a')};
  photo.screen_preview = {"/c/s/abc/screen-preview.jpg", 20, std::string(64, 'b')};
  photo.tiles.push_back({0, 0, 512, 512, {"/c/s/abc/tile-0-0.jpg", 30, std::string(64, 'c')}});
  return photo;
}

// A refusal must be a Cache-kind AppError; any other exception type escapes and fails the test.
std::string decode_error(const std::string& text) {
  try {
    decode_manifest(text);
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppError::Kind::Cache);
    return error.detail();
  }
  return "accepted";
}

TEST(Manifest, EncodesCompactlyAndReadsBack) {
  StoredSessionCacheManifest stored{"s1", {sample_photo()}};
  const std::string text = encode_manifest(stored);
  // rfind at position 0 only matches at the start, so this checks that the text begins with these
  // members in this order, with camelCase names.
  EXPECT_EQ(text.rfind(R"({"sessionId":"s1","photos":[{"photoKey":"abc","sourceWidth":700,)"
                       R"("sourceHeight":1100,"colorProfile":"assumed_srgb","thumbnail":{"path":)",
                       0),
            0u)
      << text;
  // Neither a space nor a newline may appear, even between members.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  StoredSessionCacheManifest back = decode_manifest(text);
  EXPECT_EQ(back.session_id, "s1");
  ASSERT_EQ(back.photos.size(), 1u);
  EXPECT_EQ(back.photos[0], sample_photo());
}

TEST(Manifest, EscapesOnlyWhatJsonRequires) {
  CacheManifest photo = sample_photo();
  photo.thumbnail.path = "/缓存/a\"b\\c\x01\x1f\t\n/é";
  const std::string text = encode_manifest({"s", {photo}});
  EXPECT_NE(text.find(R"("/缓存/a\"b\\c\u0001\u001f\t\n/é")"), std::string::npos) << text;
  EXPECT_EQ(decode_manifest(text).photos[0].thumbnail.path, photo.thumbnail.path);
}

TEST(Manifest, AcceptsAnyMemberOrderAndUnknownMembers) {
  // Members come out of order, with unknown ones at the top level and inside a file record;
  // 4294967296 is 2^32, which must decode as a byte length though the same number is refused as a
  // width.
  const std::string text =
      R"({"extra":[1,2],"photos":[{"tiles":[],"colorProfile":"assumed_srgb","photoKey":"k",)"
      R"("sourceHeight":2,"sourceWidth":1,"screenPreview":{"blake3":"x","byteLength":4294967296,)"
      R"("path":"p","more":{}},"thumbnail":{"path":"t","byteLength":0,"blake3":"y"}}],)"
      R"("sessionId":"s"})";
  StoredSessionCacheManifest manifest = decode_manifest(text);
  EXPECT_EQ(manifest.photos[0].source_height, 2u);
  EXPECT_EQ(manifest.photos[0].screen_preview.byte_length, 4294967296u);
}

TEST(Manifest, RefusesInvalidFiles) {
  const std::string photo =
      R"({"photoKey":"k","sourceWidth":WIDTH,"sourceHeight":2,"colorProfile":"c",)"
      R"("thumbnail":{"path":"t","byteLength":1,"blake3":"b"},)"
      R"("screenPreview":{"path":"s","byteLength":1,"blake3":"b"},"tiles":[]})";
  auto with_width = [&](const std::string& width) {
    std::string text = photo;
    text.replace(text.find("WIDTH"), 5, width);
    return R"({"sessionId":"s","photos":[)" + text + "]}";
  };
  // The untouched template must decode, so each refusal below comes from the substituted text
  // alone.
  ASSERT_EQ(decode_error(with_width("1")), "accepted");
  // Widths must be non-negative integer numbers below 2^32 without a fraction, so 1.0 is refused
  // as well as 1.5; one case repeats sourceWidth to reach the duplicate check. Truncated and empty
  // input only need the common prefix, which an empty expected string always matches.
  const std::pair<std::string, std::string> cases[] = {
      {with_width("-1"), "photos[0].sourceWidth"},
      {with_width("1.5"), "photos[0].sourceWidth"},
      {with_width("1.0"), "photos[0].sourceWidth"},
      {with_width("4294967296"), "photos[0].sourceWidth"},
      {with_width("\"1\""), "photos[0].sourceWidth"},
      {with_width("1,\"sourceWidth\":1"), "duplicate member `sourceWidth`"},
      {R"({"sessionId":"s","sessionId":"s","photos":[]})", "duplicate member `sessionId`"},
      {R"({"photos":[]})", "missing member `sessionId`"},
      {R"({"sessionId":"s","photos":{}})", "photos"},
      {R"({"sessionId":"s","photos":[)", ""},
      {"", ""},
      {"[]", "expected an object"},
  };
  for (const auto& [text, expected] : cases) {
    std::string detail = decode_error(text);
    // Each refusal carries the CACHE_MANIFEST_INVALID prefix, then a detail naming the member path
    // or the problem.
    EXPECT_EQ(detail.rfind("CACHE_MANIFEST_INVALID: ", 0), 0u) << text << " → " << detail;
    EXPECT_NE(detail.find(expected), std::string::npos) << text << " → " << detail;
  }
}

TEST(SessionId, AcceptsOnlyDirectorySafeIds) {
  // A UUID-style id and letters, digits, underscore and hyphen pass; the refused ids cover empty,
  // slash, dot, dot-dot, space and non-ASCII text.
  for (const char* id : {"3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", "A_b-1"}) {
    EXPECT_NO_THROW(validate_session_id(id)) << id;
  }
  for (const char* id : {"", "a/b", "..", "a.b", "a b", "session-1712-0.5", "é"}) {
    try {
      validate_session_id(id);
      // Reached only when no exception was thrown, which fails the test for that id.
      ADD_FAILURE() << id;
    } catch (const AppError& error) {
      EXPECT_EQ(error.detail(), "CACHE_SESSION_ID_INVALID");
    }
  }
}

TEST(Verification, AnEmptyListIsNotReady) {
  // An empty photo list is an integrity failure rather than ready, while a registry asked about an
  // unknown session answers not prepared.
  EXPECT_EQ(verify_session_photos({}), (CacheReadiness{false, "CACHE_INTEGRITY_FAILED"}));
  CacheRegistry registry;
  EXPECT_EQ(registry.verify("never"), (CacheReadiness{false, "CACHE_NOT_PREPARED"}));
}

}  // namespace
}  // namespace kavri
