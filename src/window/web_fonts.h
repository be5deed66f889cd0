#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The web process's own short font configuration. The system's configuration expands every font
// the page names into a list of about a hundred fallback families, and the first frame alone asks
// for its fonts some 1,600 times; each look-up walks that list. This one keeps the system's font
// folders, caches, rendering choices and the user's and administrator's own files, and replaces
// the long family lists with a short fallback, so every glyph still finds the same font.
namespace kavri {

// The folder of the system's configuration files.
inline constexpr const char* kSystemFontRules = "/etc/fonts/conf.d";

// Whether the system's configuration file `file_name` (of conf.d) is kept: by fontconfig's
// numbering, font folders and rendering choices (00-29), the user's and administrator's files
// (50-59) and font selection, scanning and synthesis (70-99); not family substitution and
// generic identification (30-49) or the generic families' long alias lists (60-69).
bool keeps_system_font_rules(std::string_view file_name);

// The configuration's text, including the kept files among `file_names` of `rules_dir`.
std::string web_font_config(const std::filesystem::path& rules_dir,
                            std::vector<std::string> file_names);

// Writes the configuration to `dir`/fonts.conf (only when it differs from the file there) and
// points FONTCONFIG_FILE at it, for the web processes started after this call. Does nothing when
// the environment already chooses a configuration. Call before any other thread runs: it changes
// the environment. Answers the folder the web process's sandbox must see, or an empty path when
// the system's configuration stays in force (the file could not be written).
std::filesystem::path use_web_font_config(const std::filesystem::path& dir);

}  // namespace kavri
