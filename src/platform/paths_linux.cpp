#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/paths.h"

namespace kavri {
namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the default applies.
std::filesystem::path xdg_base(const char* variable, const char* home_relative_default) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    throw std::runtime_error(std::string("no home directory: HOME is not an absolute path, and ") +
                             variable + " is not set");
  }
  return std::filesystem::path(home) / home_relative_default;
}

}  // namespace

AppPaths resolve_app_paths() {
  return AppPaths{
      .data_dir = xdg_base("XDG_DATA_HOME", ".local/share") / kAppIdentifier,
      .cache_dir = xdg_base("XDG_CACHE_HOME", ".cache") / kAppIdentifier,
  };
}

}  // namespace kavri
