/*
 * Tests atomic_write_file and its temporary names, then the write_selection_exports and
 * write_sync_conflict_report commands run through CommandHarness. A write goes to a temporary
 * named by temporary_name (a dot, the target name, the writer's pid, a counter and ".tmp"), which
 * is then renamed over the target. The tests occupy temporary names in advance, put a directory
 * where the target should be, and list the folder afterwards to show that no temporary is left.
 * The command tests check which export paths are refused, that the text file is written next to
 * the CSV, and how a session id becomes a safe file stem.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "commands/file_writers.h"
#include "jpeg_fixtures.h"
#include "platform/atomic_write.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Builds the write_selection_exports arguments, with all three members wrapped under "input".
std::string export_args(const std::filesystem::path& csv, const std::string& csv_content,
                        const std::string& text_content) {
  return Json{
      {"input",
       {{"csvPath", csv.string()}, {"csvContent", csv_content}, {"textContent", text_content}}}}
      .dump();
}

// Sorted so that comparisons do not depend on the order in which the directory is iterated.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, ReplacesTheTargetAndSkipsTakenTemporaryNames) {
  TempDir dir;
  const std::filesystem::path target = dir.path() / "a.csv";
  write_bytes(target, "old");
  // Occupies counter 0 for this process's pid; the write must move on to another counter and leave
  // this stale file untouched.
  const std::string stale = ".a.csv." + std::to_string(getpid()) + ".0.tmp";
  write_bytes(dir.path() / stale, "stale");
  atomic_write_file(dir.path(), target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{stale, "a.csv"}));

  // The umask can only be read by setting it, so it is set to 0 and then restored. The new file
  // must have 0666 with the mask applied, e.g. 0644 under umask 022.
  mode_t mask = umask(0);
  umask(mask);
  struct stat metadata;
  ASSERT_EQ(stat(target.c_str(), &metadata), 0);
  EXPECT_EQ(metadata.st_mode & 0777, 0666 & ~mask);
}

TEST(TemporaryName, ParsesWhatItMakesAndRefusesOtherNames) {
  const struct {
    std::string_view name;
    std::int64_t pid;
    std::uint64_t n;
  } made[] = {{"a.csv", 4242, 0}, {"manifest.json", 1, 99}, {".hidden.tmp", 7, 3}, {"x", 0, 18}};
  for (const auto& c : made) {
    const std::string name = temporary_name(c.name, c.pid, c.n);
    EXPECT_EQ(temporary_name_writer(name), c.pid) << name;
  }
  // Name a.csv, pid 12 and counter 3 give ".a.csv.12.3.tmp".
  EXPECT_EQ(temporary_name("a.csv", 12, 3), ".a.csv.12.3.tmp");

  // Refused: no leading dot, an extra suffix, an empty base name, a missing counter, non-digits in
  // pid or counter, an empty pid, a 19-digit pid, a bare ".tmp" and empty text.
  for (std::string_view other : {"a.csv", "a.csv.12.3.tmp", ".a.csv.12.3.tmp.part", ".12.3.tmp",
                                 ".a.csv.12.tmp", ".a.csv.x12.3.tmp", ".a.csv.12.3x.tmp",
                                 ".a.csv..3.tmp", ".a.csv.1234567890123456789.3.tmp", ".tmp", ""}) {
    EXPECT_EQ(temporary_name_writer(other), std::nullopt) << other;
  }
}

// With ExistingTarget::Keep an existing target is refused before any temporary is created; a
// target that is absent is written as usual.
TEST(AtomicWrite, KeepingAnExistingTargetRefusesAndLeavesNoTemporary) {
  TempDir dir;
  const std::filesystem::path target = dir.path() / "a.csv";
  write_bytes(target, "the retoucher's");
  try {
    atomic_write_file(dir.path(), target, "new", ExistingTarget::Keep);
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), "selection export failed: 已有同名文件，未覆盖：a.csv");
  }
  EXPECT_EQ(read_bytes(target), "the retoucher's");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.csv"});
  atomic_write_file(dir.path(), dir.path() / "b.csv", "new", ExistingTarget::Keep);
  EXPECT_EQ(read_bytes(dir.path() / "b.csv"), "new");
}

// Counters 0 through 99 are all taken for this pid, so the write gives up instead of trying
// counter 100, and the target is never created.
TEST(AtomicWrite, GivesUpAfterAHundredTakenNames) {
  TempDir dir;
  for (int n = 0; n < 100; ++n) {
    write_bytes(
        dir.path() / (".a.csv." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp"), "");
  }
  try {
    atomic_write_file(dir.path(), dir.path() / "a.csv", "x");
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), "selection export failed: 无法创建导出临时文件");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.csv"));
}

TEST(AtomicWrite, FailsCleanlyWhenTheTargetCannotBeReplaced) {
  TempDir dir;
  // A directory in the target's place: the rename fails, the temporary is removed.
  std::filesystem::create_directories(dir.path() / "a.csv" / "inside");
  try {
    atomic_write_file(dir.path(), dir.path() / "a.csv", "x");
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.code(), "FILESYSTEM_ERROR");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.csv"});
  try {
    // A target name containing byte 0xFF, which is not valid UTF-8, is refused with an
    // EXPORT_FAILED message instead of being written.
    atomic_write_file(dir.path(), dir.path() / "\xff.csv", "x");
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), "selection export failed: 导出文件名无效");
  }
  try {
    // A parent folder that does not exist gives FILESYSTEM_ERROR.
    atomic_write_file(dir.path() / "missing", dir.path() / "missing" / "a.csv", "x");
    ADD_FAILURE();
  } catch (const AppError& error) {
    EXPECT_EQ(error.code(), "FILESYSTEM_ERROR");
  }
}

// The text file takes the CSV's stem with ".txt", even when the extension is upper-case ".CSV";
// empty text content still creates an empty file.
TEST(SelectionExports, WritesTheCsvAndTheTextBesideIt) {
  CommandHarness app;
  const std::filesystem::path dir = app.dir() / "out";
  std::filesystem::create_directories(dir);
  const std::string csv = "\xEF\xBB\xBFkey,name\r\n1,a\r\n";
  EXPECT_EQ(app.ok("write_selection_exports", export_args(dir / "list.CSV", csv, "")),
            Json(nullptr));
  EXPECT_EQ(read_bytes(dir / "list.CSV"), csv);
  EXPECT_EQ(read_bytes(dir / "list.txt"), "");
  // A second export replaces both and leaves no temporary behind.
  app.ok("write_selection_exports", export_args(dir / "list.CSV", "b", "c"));
  EXPECT_EQ(read_bytes(dir / "list.CSV"), "b");
  EXPECT_EQ(read_bytes(dir / "list.txt"), "c");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.CSV", "list.txt"}));
}

TEST(SelectionExports, RefusesBadPathsBeforeWritingAnything) {
  CommandHarness app;
  const std::filesystem::path dir = app.dir() / "out";
  std::filesystem::create_directories(dir);
  struct Case {
    std::string path;
    std::string message;
  };
  // The path must name a file with a stem and a .csv extension: ".bak" after it, no extension, a
  // bare ".csv" and a trailing slash are all refused. A missing parent folder and a bare relative
  // name both report that the export folder does not exist.
  const Case cases[] = {
      {(dir / "list.csv.bak").string(), "selection export failed: 请选择 CSV 文件路径"},
      {(dir / "list").string(), "selection export failed: 请选择 CSV 文件路径"},
      {(dir / ".csv").string(), "selection export failed: 请选择 CSV 文件路径"},
      {(dir / "list.csv/").string(), "selection export failed: 请选择 CSV 文件路径"},
      {(dir / "missing" / "list.csv").string(), "selection export failed: 导出目录不存在"},
      {"list.csv", "selection export failed: 导出目录不存在"},
  };
  for (const Case& c : cases) {
    CommandOutcome outcome = app.call("write_selection_exports", export_args(c.path, "a", "b"));
    EXPECT_EQ(outcome.value["code"], "EXPORT_FAILED") << c.path;
    EXPECT_EQ(outcome.value["message"], c.message) << c.path;
  }
  // Every refusal happened before anything was written, so the folder is still empty.
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(ConflictReport, WritesThePairWithASafeStem) {
  CommandHarness app;
  // A fixed clock makes each file name predictable: stem, '-', 1712345678, then "-local.json" or
  // "-server.json".
  struct FixedClock : Clock {
    std::int64_t now_unix_seconds() const override { return 1712345678; }
  };
  app.state().clock = std::make_shared<FixedClock>();
  const std::filesystem::path reports = app.state().paths.data_dir / "sync-conflicts";
  struct Case {
    std::string session;
    std::string stem;
  };
  // Letters, digits, '-' and '_' are kept, and every other character becomes one '-': "../../"
  // gives six dashes, each of the three Chinese characters one dash, and '.' in "a_b.c" a dash. An
  // empty id leaves the file name starting with '-'.
  const Case cases[] = {
      {"3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"},
      {"../../etc/passwd", "------etc-passwd"},
      {"", ""},
      {"会话一", "---"},
      {"a_b.c", "a_b-c"},
  };
  for (const Case& c : cases) {
    Json paths = app.ok(
        "write_sync_conflict_report",
        Json{{"input",
              {{"sessionId", c.session}, {"localJson", "{\"l\":1}"}, {"serverJson", "not json"}}}}
            .dump());
    const std::string stem = c.stem + "-1712345678";
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], (reports / (stem + "-local.json")).string());
    EXPECT_EQ(paths[1], (reports / (stem + "-server.json")).string());
    // Both contents are written byte for byte; "not json" shows that the server text is not
    // validated.
    EXPECT_EQ(read_bytes(paths[0].get<std::string>()), "{\"l\":1}");
    EXPECT_EQ(read_bytes(paths[1].get<std::string>()), "not json");
  }
  // Replacement goes by character, not byte: the two-byte "é" becomes one '-', so "a/é.b" gives
  // "a---b".
  EXPECT_EQ(safe_session_stem("a/é.b"), "a---b");
}

TEST(ConflictReport, FailsWhenTheReportFolderCannotBeMade) {
  CommandHarness app;
  // A plain file at the report folder's path makes creating that folder fail, which comes back as
  // FILESYSTEM_ERROR.
  write_bytes(app.state().paths.data_dir / "sync-conflicts", "a file in the way");
  EXPECT_EQ(app.error_code("write_sync_conflict_report",
                           R"({"input":{"sessionId":"s","localJson":"a","serverJson":"b"}})"),
            "FILESYSTEM_ERROR");
}

}  // namespace
}  // namespace kavri
