#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"

namespace kavri {

// Options the page passed that do not describe a dialog; answered as a plain rejection text.
class DialogOptionsRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The page's options, checked before anything is shown; every member is optional.
struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<FileFilter> filters;
  // A path whose folder the dialog opens in (the last order's photo folder), when it exists.
  std::string default_path;

  // {directory, multiple, title, filters, defaultPath}; throws DialogOptionsRejected.
  static OpenDialogOptions from_json(const Json& options);
  // What the dialog answers when `path` is chosen: an array of it for a multiple choice.
  Json answer_for(const std::string& path) const;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;

  // {title, defaultPath, filters: [{name, extensions}]}; throws DialogOptionsRejected.
  static SaveDialogOptions from_json(const Json& options);
};

// Receives the chosen path (a string, or an array of strings for a multiple choice) or null
// when the user cancelled. Called once, on the main thread.
using DialogAnswer = std::function<void(Json chosen)>;

// The folder a dialog opens in: the folder that holds an absolute proposed path (the save dialog's
// file in the folder last used, the folder dialog's last photo folder) when it exists, else
// `fallback_dir` (documents, pictures), else home; never the process's working directory. Empty
// when none of them is known.
std::filesystem::path dialog_start_folder(const std::filesystem::path& default_path,
                                          const std::filesystem::path& fallback_dir,
                                          const std::filesystem::path& home_dir);

}  // namespace kavri
