#include "window/file_dialogs.h"

#include <gtest/gtest.h>

#include "../unit/test_support.h"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// The save dialog never opens in the process's working directory: the folder last used when it
// still exists, else the documents folder, else home.
TEST(SaveDialogStartFolder, LastUsedThenDocumentsThenHome) {
  testing::TempDir dir;
  const fs::path last = dir.path() / "exports";
  const fs::path documents = dir.path() / "Documents";
  const fs::path home = dir.path();
  fs::create_directories(last);
  fs::create_directories(documents);
  const fs::path gone = dir.path() / "gone";
  struct Case {
    fs::path proposed;
    fs::path documents;
    fs::path expected;
  };
  const Case cases[] = {
      {last / "KV-1-选片结果.csv", documents, last},
      {"KV-1-选片结果.csv", documents, documents},          // only a name: documents
      {gone / "KV-1-选片结果.csv", documents, documents},   // the last folder was removed
      {"KV-1-选片结果.csv", "", home},                      // no documents folder configured
      {"KV-1-选片结果.csv", dir.path() / "missing", home},  // configured but missing
      {"relative/KV-1.csv", "relative", home},              // relative folders never count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_start_folder(c.proposed, c.documents, home), c.expected)
        << c.proposed << " / " << c.documents;
  }
  EXPECT_EQ(dialog_start_folder("KV-1.csv", "", ""), fs::path());
}

// The folder dialog opens beside the last order's photo folder, where the next order's folder
// most likely is; the page passes that folder as `defaultPath`.
TEST(FolderDialogStartFolder, BesideTheLastOrdersFolder) {
  testing::TempDir dir;
  const fs::path orders = dir.path() / "NAS" / "订单";
  const fs::path pictures = dir.path() / "Pictures";
  fs::create_directories(orders / "KV-1");
  fs::create_directories(pictures);
  Json options = {{"directory", true}, {"defaultPath", (orders / "KV-1").string()}};
  OpenDialogOptions parsed = OpenDialogOptions::from_json(options);
  EXPECT_EQ(dialog_start_folder(parsed.default_path, pictures, dir.path()), orders);
  // The last folder moved away, its parent still there: still beside it.
  EXPECT_EQ(dialog_start_folder(orders / "KV-gone", pictures, dir.path()), orders);
  // No order yet, or its whole share gone: the pictures folder.
  EXPECT_EQ(OpenDialogOptions::from_json(Json::object()).default_path, "");
  EXPECT_EQ(dialog_start_folder("", pictures, dir.path()), pictures);
  EXPECT_EQ(dialog_start_folder(dir.path() / "gone" / "KV-1", pictures, dir.path()), pictures);
  EXPECT_THROW(OpenDialogOptions::from_json({{"defaultPath", 7}}), DialogOptionsRejected);
}

}  // namespace
}  // namespace kavri
