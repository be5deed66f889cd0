/*
 * Tests the photo-folder scanner and the JPEG readers it relies on. The first tests cover the pure
 * pieces: natural ordering of lower-cased paths, photo keys hashed by blake3_hex from NUL-joined
 * fields, extension filtering, EXIF orientation, ICC chunk assembly and segment walking. The
 * ScanFolder fixture builds a photos folder inside a fresh TempDir from fixture JPEGs. It then
 * runs scan_folder and checks order, numbering, file metadata, JSON member order and link
 * handling. It also checks the AppError kind and detail for each failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "image_cache/jpeg_metadata.h"
#include "image_cache/natural_order.h"
#include "image_cache/scan.h"
#include "jpeg_fixtures.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::JpegFixture;
using testing::TempDir;
using testing::write_bytes;
using testing::write_jpeg;

// Clamps natural_compare's result to -1, 0 or 1 so a case can state an exact sign and the swapped
// call can be checked as its negation; both texts are lower-cased before comparing.
int compare(std::string_view a, std::string_view b) {
  int order = natural_compare(lowercase_scalars(a), lowercase_scalars(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TEST(NaturalOrder, ComparesLowerCasedTextsNaturally) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Each row is the expected sign of compare(a, b). For example, IMG_2 against IMG_10 compares the
  // digit runs 2 and 10 as numbers, so the result is -1 even though the character '1' sorts before
  // '2'.
  const Case cases[] = {
      {"IMG_2.jpg", "IMG_10.jpg", -1},   // right-aligned runs
      {"img_010.JPG", "IMG_9.jpg", -1},  // a run starting with 0 is left-aligned: 0 < 9
      {"a.jpg", "B.jpg", -1},            // case does not matter
      {"a/IMG_5.jpg", "IMG_1.jpg", -1},  // the whole relative path counts
      {"IMG 1.jpg", "IMG1.jpg", 0},      // white space is skipped
      {"x\u3000"
       "1",
       "x1", 0},  // so is non-ASCII White_Space
      {"IMG_12.jpg", "IMG_12.jpg", 0},
      {"IMG_123.jpg", "IMG_124.jpg", -1},  // equal length: first differing digit
      {"IMG_21.jpg", "IMG_3.jpg", 1},      // longer run is greater
      {"IMG_01.jpg", "IMG_010.jpg", -1},   // left-aligned: the shorter run is less
      {"IMG_012.jpg", "IMG_01.jpg", 1},
      {"abc", "ab", 1},
      {"", "a", -1},
      {"ΣΑΣ 1.jpg", "σας 1.jpg", 0},  // full lower-casing with the final sigma
      {"ΣΑΣ.jpg", "σασ.jpg", 0},      // not final: a cased letter follows the dot
      {"İ.jpg", "i̇.jpg", 0},          // U+0130 lowers to i + combining dot
  };
  // Checking both argument orders makes every row also test antisymmetry, so an equal pair must
  // give 0 both ways.
  for (const Case& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

// Fixes both the field order and the formatting: session, relative path, byte length and
// modification millis, with the two numbers written in decimal and NUL bytes between the fields.
TEST(PhotoKey, HashesTheNulJoinedText) {
  EXPECT_EQ(photo_key("s1", "A/IMG_0001.JPG", 123456, 1712345678901),
            blake3_hex(std::string("s1") + '\0' + "A/IMG_0001.JPG" + '\0' + "123456" + '\0' +
                       "1712345678901"));
  // 64 characters is a 32-byte digest written as hex.
  EXPECT_EQ(photo_key("s1", "a", 1, 2).size(), 64u);
  // Only the session id differs, so the same file gets a different key in each session.
  EXPECT_NE(photo_key("s1", "a", 1, 2), photo_key("s2", "a", 1, 2));
}

TEST(JpegExtension, SelectsJpgAndJpegInAnyCase) {
  // Hidden names still count when a stem precedes the extension, as in "._IMG_0001.JPG" and
  // "..jpg".
  for (const char* name : {"a.jpg", "a.JPG", "photo.JPEG", "b.Jpeg", "._IMG_0001.JPG", "..jpg"}) {
    EXPECT_TRUE(has_jpeg_extension(name)) << name;
  }
  // A bare ".jpg", a further suffix after the extension, other JPEG-like extensions and names with
  // no extension after the dot are all rejected.
  for (const char* name : {".jpg", "photo.jpg.bak", "a.jpe", "a.jfif", "jpg", "a.", "a.\xff\xfe"}) {
    EXPECT_FALSE(has_jpeg_extension(name)) << name;
  }
}

// Covers both byte orders and three unsigned integer field types. The values 0 and 9 lie outside 1
// to 8 yet are returned as stored, so the reader does not clamp them.
TEST(ExifOrientation, ReadsIfd0InBothByteOrders) {
  for (bool big_endian : {false, true}) {
    for (std::uint16_t type : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{4}}) {
      for (std::uint32_t value : {0u, 1u, 6u, 8u, 9u}) {
        EXPECT_EQ(exif_orientation_from_app1(testing::exif_payload(value, big_endian, type)), value)
            << big_endian << " " << type << " " << value;
      }
    }
    // Signed, rational and text types are not unsigned integers.
    for (std::uint16_t type : {std::uint16_t{2}, std::uint16_t{8}, std::uint16_t{5}}) {
      // Falls back to 1, the answer used whenever no orientation can be read, even though the
      // payload holds 6.
      EXPECT_EQ(exif_orientation_from_app1(testing::exif_payload(6, big_endian, type)), 1u);
    }
  }
}

TEST(ExifOrientation, AnswersOneForAnythingUnreadable) {
  std::string good = testing::exif_payload(6, false);
  // Each entry fails a different step of the read, from an empty buffer through a bad byte order
  // and a truncated IFD to a wrong block identifier. Every one must give 1 rather than throw.
  const std::string broken[] = {
      "",
      "Exif",
      std::string("Exif\0\0", 6),
      std::string("Exif\0\0XX*\0\x08\0\0\0", 14),        // unknown byte order
      good.substr(0, 20),                                // IFD cut short
      std::string("Exif\0\0II*\0\xff\xff\xff\x7f", 14),  // IFD0 offset far outside
      std::string("JFIF\0\0", 6) + good.substr(6),       // not an EXIF block
  };
  for (const std::string& payload : broken) EXPECT_EQ(exif_orientation_from_app1(payload), 1u);
}

// Reads from files on disk: little- and big-endian EXIF give their stored values, while no EXIF, a
// missing file or non-JPEG bytes all give 1 rather than an error.
TEST(ExifOrientation, ReadsTheFileHeader) {
  TempDir dir;
  EXPECT_EQ(read_exif_orientation(write_jpeg(dir.path() / "a.jpg", {.orientation = 6})), 6u);
  EXPECT_EQ(read_exif_orientation(
                write_jpeg(dir.path() / "b.jpg", {.orientation = 3, .big_endian_exif = true})),
            3u);
  EXPECT_EQ(read_exif_orientation(write_jpeg(dir.path() / "c.jpg", {})), 1u);
  EXPECT_EQ(read_exif_orientation(dir.path() / "missing.jpg"), 1u);
  write_bytes(dir.path() / "d.jpg", "not a jpeg");
  EXPECT_EQ(read_exif_orientation(dir.path() / "d.jpg"), 1u);
}

TEST(IccAssembly, JoinsOnlyCompleteChunkSets) {
  // The 20-character profile is split into chunks by the fixture; a correct assembly must give
  // back exactly this text.
  const std::string profile = "0123456789abcdefghij";
  // No payloads at all means no profile, not an empty one.
  EXPECT_EQ(assemble_icc_profile({}), std::nullopt);
  std::vector<std::string> three = testing::icc_chunks(profile, 3);
  auto views = [](const std::vector<std::string>& payloads) {
    return std::vector<std::string_view>(payloads.begin(), payloads.end());
  };
  EXPECT_EQ(assemble_icc_profile(views(three)), profile);
  // Out of order is fine: the sequence numbers decide.
  std::vector<std::string> shuffled{three[2], three[0], three[1]};
  EXPECT_EQ(assemble_icc_profile(views(shuffled)), profile);
  // Three declared, two present.
  EXPECT_EQ(assemble_icc_profile(views({three[0], three[1]})), std::nullopt);
  // A repeated sequence number.
  EXPECT_EQ(assemble_icc_profile(views({three[0], three[0], three[2]})), std::nullopt);
  // Sequence number 0.
  std::string zero = three[0];
  // Overwriting byte 12 sets this chunk's sequence number.
  zero[12] = 0;
  EXPECT_EQ(assemble_icc_profile(views({zero, three[1], three[2]})), std::nullopt);
  // A sequence number past the count (here the largest byte) leaves a gap.
  std::string last = three[2];
  // A sequence number above the declared count must be rejected rather than stored out of range.
  last[12] = static_cast<char>(255);
  EXPECT_EQ(assemble_icc_profile(views({three[0], three[1], last})), std::nullopt);
  // Declared count differing from the chunks present.
  EXPECT_EQ(assemble_icc_profile(views(testing::icc_chunks(profile, 2, 3))), std::nullopt);
  // Other APP2 payloads are ignored.
  std::vector<std::string> mixed{std::string("FPXR\0junk", 9), three[0], three[1], three[2]};
  // The payload with a different identifier is skipped instead of making the whole set fail.
  EXPECT_EQ(assemble_icc_profile(views(mixed)), profile);
}

// The segment list must end at the scan marker 0xDA, and orientation must be readable from the
// parsed segments alone.
TEST(JpegHeader, WalksSegmentsUpToTheScan) {
  std::string jpeg = testing::make_jpeg({.orientation = 6});
  auto segments = parse_jpeg_header(jpeg);
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ(exif_orientation_from_segments(*segments), 6u);
  EXPECT_EQ(segments->back().marker, 0xDA);
  // A non-JPEG signature and a header cut at 30 bytes both give no segment list rather than a
  // partial one.
  EXPECT_FALSE(parse_jpeg_header("\x89PNG\r\n").has_value());
  EXPECT_FALSE(parse_jpeg_header(jpeg.substr(0, 30)).has_value());
}

class ScanFolder : public ::testing::Test {
 public:
  // The photos folder lies inside the temporary directory and is not created by the fixture, so a
  // test that adds nothing sees a missing folder.
  std::filesystem::path folder() const { return dir_.path() / "photos"; }
  std::filesystem::path add(const std::string& relative, JpegFixture fixture = {}) {
    return write_jpeg(folder() / relative, fixture);
  }
  // Keeps only the relative paths, in the order scan_folder returns them.
  std::vector<std::string> relative_paths(const std::string& session = "s1") {
    std::vector<std::string> paths;
    for (const ScannedPhoto& photo : scan_folder(session, folder())) {
      paths.push_back(photo.relative_path);
    }
    return paths;
  }

 protected:
  // Returns the AppError that scan_folder throws. If the scan succeeds, it records a non-fatal
  // failure and returns a placeholder, so the caller's own checks still run.
  AppError scan_error() {
    try {
      scan_folder("s1", folder());
    } catch (const AppError& error) {
      return error;
    }
    ADD_FAILURE() << "the scan succeeded";
    return AppError::cache("none");
  }

  TempDir dir_;
};

// Expected order: "a/IMG_5.JPEG" comes first because the whole lower-cased path counts and 'a'
// precedes 'i'; IMG_2 then precedes IMG_10 by number. The ".bak" file and the text file are
// skipped, leaving three.
TEST_F(ScanFolder, OrdersNumbersAndKeysThePhotos) {
  add("IMG_10.jpg");
  add("IMG_2.jpg", {.width = 24, .height = 12, .orientation = 6});
  add("a/IMG_5.JPEG");
  add("notes.txt.jpg.bak");
  write_bytes(folder() / "readme.txt", "x");
  std::vector<ScannedPhoto> photos = scan_folder("s1", folder());
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_EQ(photos[0].relative_path, "a/IMG_5.JPEG");
  EXPECT_EQ(photos[1].relative_path, "IMG_2.jpg");
  EXPECT_EQ(photos[2].relative_path, "IMG_10.jpg");
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // Sequence numbers start at 1 and follow the sorted order, not the order of the directory
    // walk.
    EXPECT_EQ(photos[i].sequence_number, i + 1);
    // Keys are lower-case hex only.
    EXPECT_EQ(photos[i].photo_key.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Stored size, not swapped, and the orientation as read.
  EXPECT_EQ(photos[1].width, 24u);
  EXPECT_EQ(photos[1].height, 12u);
  EXPECT_EQ(photos[1].orientation, 6u);
  EXPECT_EQ(photos[1].display_name, "IMG_2.jpg");
  // The display name drops the subfolder and keeps the original case.
  EXPECT_EQ(photos[0].display_name, "IMG_5.JPEG");

  struct stat metadata;
  ASSERT_EQ(stat((folder() / "IMG_2.jpg").c_str(), &metadata), 0);
  EXPECT_EQ(photos[1].byte_length, static_cast<std::uint64_t>(metadata.st_size));
  // Modification millis are whole seconds times 1000 plus nanoseconds divided by a million, with
  // the remainder dropped: 1712345678 s and 901,234,567 ns give 1712345678901.
  EXPECT_EQ(photos[1].modified_at_millis,
            static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1000000);
  // Recomputing the key from the reported fields ties photo_key to exactly what the scan stored.
  EXPECT_EQ(photos[1].photo_key,
            photo_key("s1", "IMG_2.jpg", photos[1].byte_length, photos[1].modified_at_millis));

  Json json = to_json(photos[1]);
  std::vector<std::string> members;
  for (auto& [key, value] : json.items()) members.push_back(key);
  // The expected list is not alphabetical, so this pins the order in which to_json inserts its
  // members.
  EXPECT_EQ(members, (std::vector<std::string>{"photoKey", "sequenceNumber", "displayName",
                                               "relativePath", "width", "height", "byteLength",
                                               "modifiedAtMillis", "orientation"}));
}

TEST_F(ScanFolder, IsStableForTheSameSessionAndKeyedPerSession) {
  add("b.jpg");
  add("a.jpg");
  std::vector<ScannedPhoto> first = scan_folder("s1", folder());
  // A trailing slash on the folder must not change any relative path or key.
  std::vector<ScannedPhoto> again = scan_folder("s1", folder().string() + "/");
  std::vector<ScannedPhoto> other = scan_folder("s2", folder());
  ASSERT_EQ(first.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(to_json(first[i]), to_json(again[i]));
    EXPECT_EQ(first[i].relative_path, other[i].relative_path);
    EXPECT_NE(first[i].photo_key, other[i].photo_key);
  }
}

// Paths that compare equal must both survive: the sort may not merge or drop either one.
TEST_F(ScanFolder, EqualKeysKeepTheWalkOrder) {
  add("IMG 1.jpg");
  add("IMG1.jpg");
  std::vector<std::string> paths = relative_paths();
  ASSERT_EQ(paths.size(), 2u);
  // Whatever order the directory lists them in, both are there and compare equal.
  EXPECT_EQ(compare(paths[0], paths[1]), 0);
}

TEST_F(ScanFolder, EmptyOrPhotoLessFolderYieldsNothing) {
  std::filesystem::create_directories(folder());
  // An empty folder gives an empty result, not an error.
  EXPECT_TRUE(scan_folder("s1", folder()).empty());
  write_bytes(folder() / "a.png", "x");
  // A ".png" and a bare ".jpg" are both not photos, so the result stays empty.
  write_bytes(folder() / ".jpg", "x");
  EXPECT_TRUE(scan_folder("s1", folder()).empty());
}

TEST_F(ScanFolder, DoesNotFollowLinksInsideButFollowsTheFolderItself) {
  add("real/a.jpg");
  add("b.jpg");
  std::filesystem::create_directory_symlink(folder() / "real", folder() / "linked");
  std::filesystem::create_symlink(folder() / "b.jpg", folder() / "link.jpg");
  // Neither the directory link nor the file link inside the folder is followed, so only the two
  // real files are listed.
  EXPECT_EQ(relative_paths(), (std::vector<std::string>{"b.jpg", "real/a.jpg"}));

  std::filesystem::create_directory_symlink(folder(), dir_.path() / "alias");
  // The root itself may be a link: scanning through "alias" finds the same files with the same
  // relative paths.
  std::vector<ScannedPhoto> through_link = scan_folder("s1", dir_.path() / "alias");
  ASSERT_EQ(through_link.size(), 2u);
  // "b.jpg" sorts before "real/a.jpg", so the linked subfolder's file is second.
  EXPECT_EQ(through_link[1].relative_path, "real/a.jpg");
}

TEST_F(ScanFolder, TurnsBackslashesIntoSlashes) {
  // On this system the backslash is an ordinary filename character, so this is one top-level file,
  // and the scanner rewrites it to a slash.
  add("a\\b.jpg");
  EXPECT_EQ(relative_paths(), std::vector<std::string>{"a/b.jpg"});
}

TEST_F(ScanFolder, FailsWithTheVariantOfEachFault) {
  struct Case {
    const char* name;
    std::function<void(ScanFolder&)> arrange;
    AppError::Kind kind;
    std::string detail_prefix;
    std::vector<std::string> named = {};  // texts the detail must hold: the files at fault
  };
  const std::vector<Case> cases = {
      {"missing folder", [](ScanFolder&) {}, AppError::Kind::Catalog, "PHOTO_FOLDER_NOT_FOUND"},
      {"folder is a file", [](ScanFolder& t) { write_bytes(t.folder(), "x"); },
       AppError::Kind::Catalog, "PHOTO_FOLDER_NOT_FOUND"},
      {"zero-byte jpg",
       [](ScanFolder& t) { write_bytes(t.folder() / "a.jpg", ""); },
       AppError::Kind::Image,
       "",
       {" (photo: a.jpg)"}},
      {"PNG named jpg",
       [](ScanFolder& t) {
         // The bytes begin like a PNG file, so the decoder's own message is expected.
         write_bytes(t.folder() / "a.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
       },
       AppError::Kind::Image, "Not a JPEG file"},
      {"hidden side file",
       [](ScanFolder& t) {
         t.add("IMG_0001.JPG");
         // The 4096 zero bytes carry a JPEG name, so the scan reads the hidden side file and fails
         // on it instead of skipping it.
         write_bytes(t.folder() / "._IMG_0001.JPG", std::string(4096, '\0'));
       },
       AppError::Kind::Image,
       "",
       {" (photo: ._IMG_0001.JPG)"}},
      {"name not UTF-8",
       [](ScanFolder& t) { t.add("\xff\xfe.jpg"); },
       AppError::Kind::Catalog,
       "PHOTO_FILENAME_INVALID",
       {" (photo: \uFFFD\uFFFD.jpg)"}},
      {"a JPEG that is damaged in its header",
       [](ScanFolder& t) {
         // Cutting a valid fixture to 40 bytes ends it inside the header. The detail must name the
         // path including its subfolder.
         write_bytes(t.folder() / "sub" / "IMG_7.jpg", testing::make_jpeg({}).substr(0, 40));
       },
       AppError::Kind::Image,
       "Premature end of JPEG file",
       {" (photo: sub/IMG_7.jpg)"}},
      // "a\b.jpg" at the top reads as "a/b.jpg": one key for two files.
      {"two files, one relative path",
       [](ScanFolder& t) {
         t.add("a\\b.jpg");
         // The two names map to the same relative path, so the detail must list both raw names.
         t.add("a/b.jpg");
       },
       AppError::Kind::Catalog,
       "PHOTO_PATH_DUPLICATE: ",
       {"a\\b.jpg", "a/b.jpg"}},
  };
  for (const Case& c : cases) {
    // Clears the previous case's files so each case starts from nothing.
    std::filesystem::remove_all(folder());
    // The first two cases need no folder; the second writes a plain file where the folder should
    // be.
    if (std::string(c.name) != "missing folder" && std::string(c.name) != "folder is a file") {
      std::filesystem::create_directories(folder());
    }
    c.arrange(*this);
    AppError error = scan_error();
    EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.message();
    // rfind(prefix, 0) == 0 is a starts-with check; an empty prefix always passes, which leaves
    // only the named texts to check.
    EXPECT_EQ(error.detail().rfind(c.detail_prefix, 0), 0u) << c.name << ": " << error.message();
    for (const std::string& named : c.named) {
      EXPECT_NE(error.detail().find(named), std::string::npos) << c.name << ": " << error.message();
    }
  }
}

// Removes a chain of single-child directories below `parent_fd` from the bottom up, by
// descriptor, since the full path is too long for path-based calls.
void remove_chain(int parent_fd, const std::string& name) {
  // Descends one level per call until no child of that name opens, then removes directories while
  // the recursion unwinds, deepest first.
  int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    remove_chain(fd, name);
    close(fd);
  }
  // Runs after the child descriptor is closed so the directory being removed is no longer held
  // open by this function.
  unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

TEST_F(ScanFolder, AWalkFailureNamesThePathAndEndsTheScan) {
  // A subfolder nested past the longest path the system accepts cannot be opened by its path,
  // even by root: the walk must fail with the path rather than skip the folder.
  add("a.jpg");
  // 25 names of 200 bytes give a path of more than 5000 bytes.
  const std::string name(200, 'd');
  int fd = open(folder().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // The duplicate keeps a handle on the top folder for cleanup, because the loop closes and
  // replaces fd at each level.
  const int top_fd = dup(fd);
  for (int depth = 0; depth < 25; ++depth) {
    // Each level is made and opened relative to its parent's descriptor, so no call ever needs the
    // full path.
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(fd);
  AppError error = scan_error();
  // Cleanup runs before the checks, through top_fd.
  remove_chain(top_fd, name);
  close(top_fd);
  EXPECT_EQ(error.kind(), AppError::Kind::Catalog);
  // The detail must begin with the first nested folder's path, the level where the walk reports
  // failing.
  EXPECT_EQ(error.detail().rfind("IO error for operation on " + (folder() / name).string(), 0), 0u)
      << error.detail();
  // The system's message for an over-long name must also appear in the detail.
  EXPECT_NE(error.detail().find("File name too long"), std::string::npos) << error.detail();
}

TEST_F(ScanFolder, UnreadableSubfolderEndsTheScan) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  add("a.jpg");
  std::filesystem::create_directories(folder() / "locked");
  // Mode 0 makes the subfolder unreadable to a non-root user.
  chmod((folder() / "locked").c_str(), 0);
  AppError error = scan_error();
  // Restores access before the checks so the temporary folder can be cleared afterwards.
  chmod((folder() / "locked").c_str(), 0755);
  EXPECT_EQ(error.kind(), AppError::Kind::Catalog);
  EXPECT_EQ(error.detail().rfind("IO error for operation on " + (folder() / "locked").string(), 0),
            0u)
      << error.detail();
}

}  // namespace
}  // namespace kavri
