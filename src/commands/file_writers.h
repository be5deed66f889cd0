#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace kavri {

// Writes the CSV export at `csv_path` and the text list beside it (same stem, extension "txt"),
// each replaced atomically. Throws AppError (Export for a bad path, Io for system failures).
void write_selection_exports(const std::string& csv_path, std::string_view csv_content,
                             std::string_view text_content);

// The session id with every character other than an ASCII letter, digit or "_" replaced by one
// "-", so that no id can name a file outside the report folder.
std::string safe_session_stem(std::string_view session_id);

// Writes the pair "{safe id}-{seconds}-local.json" / "-server.json" into
// `data_dir`/sync-conflicts and answers their paths, local first.
std::array<std::string, 2> write_sync_conflict_report(const std::filesystem::path& data_dir,
                                                      std::int64_t now_unix_seconds,
                                                      std::string_view session_id,
                                                      std::string_view local_json,
                                                      std::string_view server_json);

// Safe session id → the paths of its newest conflict report pair, local first. Reads the report
// folder's names only; a missing folder holds none.
using ConflictReports = std::map<std::string, std::array<std::string, 2>>;
ConflictReports find_conflict_reports(const std::filesystem::path& data_dir);

}  // namespace kavri
