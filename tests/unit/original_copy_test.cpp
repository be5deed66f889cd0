// "export_kept_originals": the kept originals, copied byte for byte for the retoucher.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg_fixtures.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;
using testing::read_bytes;
using testing::write_bytes;
using testing::write_jpeg;

class CollectingEvents final : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    if (name == "export://progress") completed.push_back(payload["completed"].get<int>());
  }
  std::vector<int> completed;
};

// An order of three photos, one in a subfolder, with the second one hidden by the customer.
class OriginalCopy : public ::testing::Test {
 protected:
  // Order matters: the scan produces the photo keys, the session is created from them, and the
  // hide event needs that session to exist. The three originals differ in size or quality, so
  // their bytes differ.
  void SetUp() override {
    write_jpeg(source() / "IMG_1.jpg", {.width = 40, .height = 30});
    write_jpeg(source() / "IMG_2.jpg", {.width = 30, .height = 40});
    std::filesystem::create_directories(source() / "day 2");
    write_jpeg(source() / "day 2" / "IMG_3.jpg", {.width = 20, .height = 20, .quality = 80});
    std::filesystem::create_directories(target());

    Json scanned =
        app_.ok("scan_photo_folder",
                Json{{"input", {{"sessionId", "s1"}, {"folderPath", source().string()}}}}.dump());
    Json photos = Json::array();
    std::string hidden_key;
    for (const Json& photo : scanned) {
      // IMG_2 is found by relative path; hiding its key leaves IMG_1 and day 2/IMG_3 as the kept
      // photos.
      if (photo["relativePath"] == "IMG_2.jpg") hidden_key = photo["photoKey"];
      photos.push_back({{"photoKey", photo["photoKey"]},
                        {"sequenceNumber", photo["sequenceNumber"]},
                        {"displayName", photo["displayName"]}});
    }
    app_.ok("create_local_session", Json{{"input",
                                          {{"id", "s1"},
                                           {"orderId", "KV-1"},
                                           {"createdAt", "2026-01-01T00:00:00.000Z"},
                                           {"folderPath", source().string()},
                                           {"photos", photos}}}}
                                        .dump());
    app_.ok("append_selection_event", Json{{"event",
                                            {{"id", "e1"},
                                             {"sessionId", "s1"},
                                             {"sequenceNumber", 1},
                                             {"eventType", "photo_hidden"},
                                             {"photoKey", hidden_key},
                                             {"payloadJson", "{}"},
                                             {"createdAt", "2026-01-01T00:00:01.000Z"}}}}
                                          .dump());
  }

  std::filesystem::path source() const { return app_.dir() / "order"; }
  // Both folders sit side by side in the harness directory, so the target is not inside the
  // originals.
  std::filesystem::path target() const { return app_.dir() / "retouch"; }
  // The CSV content starts with a UTF-8 byte-order mark and ends with CRLF; the export must write
  // it unchanged.
  std::string args(const std::string& folder, const std::string& csv_name = "KV-1-选片结果.csv",
                   const std::string& session = "s1") const {
    return Json{{"input",
                 {{"sessionId", session},
                  {"targetFolder", folder},
                  {"csvFileName", csv_name},
                  {"csvContent", "\xEF\xBB\xBFsequence,filename,state,note\r\n"}}}}
        .dump();
  }
  std::vector<std::string> files_below(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        // Paths are relative to the folder and then sorted, so comparisons do not depend on
        // traversal order.
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  CommandHarness app_;
};

TEST_F(OriginalCopy, CopiesTheKeptOriginalsByteForByteWithTheCsvBeside) {
  CollectingEvents events;
  app_.set_events(&events);
  Json result = app_.ok("export_kept_originals", args(target().string()));

  // Two files are copied because IMG_2 is hidden; the subfolder layout is kept and the byte total
  // is the sum of the two copied originals.
  EXPECT_EQ(result["copied"], 2);
  EXPECT_EQ(result["csvPath"], (target() / "KV-1-选片结果.csv").string());
  EXPECT_EQ(files_below(target()),
            (std::vector<std::string>{"IMG_1.jpg", "KV-1-选片结果.csv", "day 2/IMG_3.jpg"}));
  for (const char* name : {"IMG_1.jpg", "day 2/IMG_3.jpg"}) {
    EXPECT_EQ(read_bytes(target() / name), read_bytes(source() / name)) << name;
  }
  EXPECT_EQ(result["bytes"], std::filesystem::file_size(source() / "IMG_1.jpg") +
                                 std::filesystem::file_size(source() / "day 2" / "IMG_3.jpg"));
  EXPECT_EQ(read_bytes(target() / "KV-1-选片结果.csv"),
            "\xEF\xBB\xBFsequence,filename,state,note\r\n");
  // Progress starts at 0 and rises once per copied file.
  EXPECT_EQ(events.completed, (std::vector<int>{0, 1, 2}));
}

TEST_F(OriginalCopy, ATakenNameStopsTheCopyBeforeAnythingIsWritten) {
  // One clash with an original in the subfolder and one with the CSV name; each must stop the
  // export before any file is written.
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"day 2/IMG_3.jpg", "导出文件夹中已有同名文件：day 2/IMG_3.jpg"},
      {"KV-1-选片结果.csv", "导出文件夹中已有同名文件：KV-1-选片结果.csv"},
  };
  for (const auto& [name, detail] : taken) {
    // Each case starts from a target holding only the clashing file.
    std::filesystem::remove_all(target());
    std::filesystem::create_directories((target() / name).parent_path());
    write_bytes(target() / name, "the retoucher's own file");

    CommandOutcome outcome = app_.call("export_kept_originals", args(target().string()));
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Error) << name;
    EXPECT_EQ(outcome.value["code"], "EXPORT_FAILED");
    EXPECT_EQ(outcome.value["message"], "selection export failed: " + detail);
    EXPECT_EQ(read_bytes(target() / name), "the retoucher's own file");
    // Nothing else appears, so no original was copied before the clash was found.
    EXPECT_EQ(files_below(target()), std::vector<std::string>{name});
  }
}

TEST_F(OriginalCopy, RefusesTargetsAndNamesOutsideTheRules) {
  // The explicit length keeps the embedded NUL, where a plain literal would end.
  const std::string nul_folder = target().string() + std::string("\0/x", 3);
  struct Case {
    std::string args;
    std::string detail;
  };
  // A relative folder, a missing folder, the originals folder or one inside it, and CSV names that
  // climb out or lack the .csv ending are each refused with their own detail.
  const Case cases[] = {
      {args("retouch"), "请选择导出文件夹"},
      {args((app_.dir() / "missing").string()), "导出文件夹不存在"},
      {args(source().string()), "不能导出到原片文件夹内"},
      {args((source() / "day 2").string()), "不能导出到原片文件夹内"},
      {args(target().string(), "../escape.csv"), "导出文件名无效"},
      {args(target().string(), "notes.txt"), "导出文件名无效"},
  };
  for (const Case& c : cases) {
    CommandOutcome outcome = app_.call("export_kept_originals", c.args);
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Error) << c.args;
    EXPECT_EQ(outcome.value["message"], "selection export failed: " + c.detail) << c.args;
  }
  // A NUL in the folder or the name is refused with every other path argument's, before the
  // folder is looked at.
  for (const std::string& nul_args :
       {args(nul_folder), args(target().string(), std::string("a\0.csv", 6))}) {
    // A NUL is refused with the filesystem error message rather than the export one.
    EXPECT_EQ(app_.call("export_kept_originals", nul_args).value["message"],
              "filesystem operation failed: PATH_CONTAINS_NUL");
  }
  // No refusal wrote anything, and the three originals are still in place.
  EXPECT_TRUE(files_below(target()).empty());
  EXPECT_EQ(files_below(source()).size(), 3u);
  // An unknown session is refused with its own error code.
  EXPECT_EQ(app_.error_code("export_kept_originals", args(target().string(), "a.csv", "nobody")),
            "SESSION_NOT_FOUND");
}

TEST_F(OriginalCopy, AnOriginalChangedSinceTheScanIsNotCopied) {
  // Same name, other bytes: the photo key no longer matches, so this is not the customer's photo.
  write_jpeg(source() / "day 2" / "IMG_3.jpg", {.width = 24, .height = 24});
  CommandOutcome outcome = app_.call("export_kept_originals", args(target().string()));
  ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Error);
  EXPECT_NE(outcome.value["message"].get<std::string>().find("原片已改动或不在原处"),
            std::string::npos);
  // The whole export is refused and the target stays empty even though IMG_1 is unchanged, so
  // originals are checked before any copying.
  EXPECT_TRUE(files_below(target()).empty());
}

}  // namespace
}  // namespace kavri
