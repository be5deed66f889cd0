/*
 * Reads the page's dialog options from JSON into checked option structs, and picks the folder a
 * dialog starts in. Every reader goes through member, which refuses a non-object and treats a
 * missing or null member as absent. Absent options therefore take their defaults: false, empty
 * text and no filters. A present value of the wrong kind throws DialogOptionsRejected naming the
 * option.
 */
#include "host/dialog_options.h"

namespace kavri {
namespace {

const Json* member(const Json& options, const char* name) {
  if (!options.is_object()) throw DialogOptionsRejected("dialog options must be an object");
  auto found = options.find(name);
  return found == options.end() || found->is_null() ? nullptr : &*found;
}

bool flag(const Json& options, const char* name) {
  const Json* value = member(options, name);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    throw DialogOptionsRejected(std::string("dialog option `") + name + "` must be a boolean");
  }
  return value->get<bool>();
}

std::string text(const Json& options, const char* name) {
  const Json* value = member(options, name);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    throw DialogOptionsRejected(std::string("dialog option `") + name + "` must be a string");
  }
  return value->get<std::string>();
}

std::vector<FileFilter> filters_of(const Json& options) {
  std::vector<FileFilter> filters;
  const Json* entries = member(options, "filters");
  if (entries == nullptr) return filters;
  if (!entries->is_array()) throw DialogOptionsRejected("dialog option `filters` must be an array");
  for (const Json& entry : *entries) {
    // member also checks that each entry is an object. A filter's name may be absent and stays
    // empty, but a missing, null or non-array extensions rejects the whole options.
    FileFilter filter{text(entry, "name"), {}};
    const Json* extensions = member(entry, "extensions");
    if (extensions == nullptr || !extensions->is_array()) {
      throw DialogOptionsRejected("every dialog filter needs an array `extensions`");
    }
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) throw DialogOptionsRejected("filter extensions must be strings");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

OpenDialogOptions OpenDialogOptions::from_json(const Json& options) {
  return OpenDialogOptions{
      .directory = flag(options, "directory"),
      .multiple = flag(options, "multiple"),
      .title = text(options, "title"),
      .filters = filters_of(options),
      .default_path = text(options, "defaultPath"),
  };
}

Json OpenDialogOptions::answer_for(const std::string& path) const {
  // For "/a/b.jpg" this answers ["/a/b.jpg"] when multiple is set, else the plain string.
  return multiple ? Json::array({path}) : Json(path);
}

SaveDialogOptions SaveDialogOptions::from_json(const Json& options) {
  return SaveDialogOptions{
      .title = text(options, "title"),
      .default_path = text(options, "defaultPath"),
      .filters = filters_of(options),
  };
}

std::filesystem::path dialog_start_folder(const std::filesystem::path& default_path,
                                          const std::filesystem::path& fallback_dir,
                                          const std::filesystem::path& home_dir) {
  auto is_folder = [](const std::filesystem::path& path) {
    std::error_code error;
    return path.is_absolute() && std::filesystem::is_directory(path, error);
  };
  // Only an absolute proposed path counts, so a bare name such as "order.csv" never starts in the
  // working directory. "/home/u/x/order.csv" starts in "/home/u/x" when that folder exists.
  if (default_path.is_absolute() && is_folder(default_path.parent_path())) {
    return default_path.parent_path();
  }
  if (is_folder(fallback_dir)) return fallback_dir;
  if (is_folder(home_dir)) return home_dir;
  // None of the three exists or is absolute: an empty path is returned.
  return {};
}

}  // namespace kavri
