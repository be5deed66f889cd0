#include "window/web_fonts.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/app_error.h"
#include "base/regular_file.h"
#include "platform/atomic_write.h"

namespace kavri {
namespace {

constexpr const char* kConfigFile = "fonts.conf";
constexpr const char* kConfigVariable = "FONTCONFIG_FILE";
// A file this long is not one this program wrote: it is written anew.
constexpr std::uint64_t kLongestConfig = 64 * 1024;

// The folders and caches of fontconfig's own default configuration.
constexpr std::string_view kHead = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
)";

// Where the system's generic identification (40-49) and alias lists (60-69) stood: a family
// without a generic name falls back to sans-serif; each generic family lists the first
// choices of the system's own lists (the Chinese faces come first for Chinese text by the kept
// rules of the CJK fonts' own packages), so that a glyph the page's fonts lack finds the font it
// found under the system's configuration.
constexpr std::string_view kGenericFamilies = R"(  <match target="pattern">
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>monospace</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <alias>
    <family>system-ui</family>
    <prefer><family>Cantarell</family><family>Noto Sans UI</family></prefer>
  </alias>
  <alias>
    <family>sans-serif</family>
    <prefer>
      <family>Noto Sans</family><family>DejaVu Sans</family><family>Liberation Sans</family>
    </prefer>
  </alias>
  <alias>
    <family>serif</family>
    <prefer>
      <family>Noto Serif</family><family>DejaVu Serif</family><family>Liberation Serif</family>
    </prefer>
  </alias>
  <alias>
    <family>monospace</family>
    <prefer>
      <family>Noto Sans Mono</family><family>DejaVu Sans Mono</family><family>Liberation Mono</family>
    </prefer>
  </alias>
)";

// The names of conf.d's files; none when it cannot be read.
std::vector<std::string> rule_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace

bool keeps_system_font_rules(std::string_view file_name) {
  // fontconfig itself reads only the files named [0-9][0-9]*.conf.
  if (file_name.size() < 7 || !file_name.ends_with(".conf")) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(file_name[0]) || !digit(file_name[1])) return false;
  const int number = (file_name[0] - '0') * 10 + (file_name[1] - '0');
  return number < 30 || (number >= 50 && number < 60) || number >= 70;
}

std::string web_font_config(const std::filesystem::path& rules_dir,
                            std::vector<std::string> file_names) {
  // fontconfig reads conf.d in the order of the names; so does this list.
  std::sort(file_names.begin(), file_names.end());
  std::string config(kHead);
  bool generic_families = false;
  for (const std::string& name : file_names) {
    if (!keeps_system_font_rules(name)) continue;
    if (!generic_families && name >= "60") {
      config += kGenericFamilies;
      generic_families = true;
    }
    gchar* path = g_markup_escape_text((rules_dir / name).c_str(), -1);
    config += "  <include ignore_missing=\"yes\">";
    config += path;
    config += "</include>\n";
    g_free(path);
  }
  if (!generic_families) config += kGenericFamilies;
  config += "</fontconfig>\n";
  return config;
}

std::filesystem::path use_web_font_config(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kConfigFile;
  // A setting of our own is inherited by a restart in place: it still needs the sandbox to show
  // the file, or the web process would start with no fonts at all.
  const char* configured = std::getenv(kConfigVariable);
  const bool ours = configured != nullptr && file == configured;
  if ((configured != nullptr && !ours) || std::getenv("FONTCONFIG_PATH") != nullptr) return {};
  const std::string config = web_font_config(kSystemFontRules, rule_files(kSystemFontRules));
  try {
    std::vector<char> buffer;
    std::string_view written;
    try {
      written = read_regular_file(file, kLongestConfig, buffer);
    } catch (const AppError&) {
      // Not written yet, or not a file this program wrote: written anew below.
    }
    if (written != config) {
      std::filesystem::create_directories(dir);
      atomic_write_file(dir, file, config);
    }
  } catch (const std::exception&) {
    // The system's configuration stays in force: slower to start, the same glyphs.
    if (ours) g_unsetenv(kConfigVariable);
    return {};
  }
  g_setenv(kConfigVariable, file.c_str(), TRUE);
  return dir;
}

}  // namespace kavri
