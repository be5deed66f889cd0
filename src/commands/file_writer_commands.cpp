// The files written for staff: the selection exports and the sync conflict reports.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/app_error.h"
#include "base/identifier.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/file_writers.h"
#include "commands/original_copy.h"
#include "platform/atomic_write.h"

namespace kavri {
namespace {

// The text after the last dot of a file name; a name without a dot, or whose only dot leads
// (a hidden name), has none.
std::optional<std::string> extension_of(const std::string& name) {
  // Takes the last dot, so "report.tar.csv" gives "csv", while ".csv" and "report" give none; a
  // trailing dot as in "report." gives an empty extension, which the caller then refuses.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Only A–Z are folded, by adding 32 to reach the lowercase letter; any other byte, including UTF-8
// bytes, must match exactly.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void write_selection_exports(const std::string& csv_path, std::string_view csv_content,
                             std::string_view text_content) {
  const std::filesystem::path csv(csv_path);
  const std::string name = csv.filename().string();
  std::optional<std::string> extension = extension_of(name);
  // The check ignores case, so "Export.CSV" is accepted; a missing extension or any other one is
  // refused before anything is written.
  if (!extension || !equals_ascii_ignoring_case(*extension, "csv")) {
    throw AppError::export_failed("请选择 CSV 文件路径");
  }
  const std::filesystem::path directory = csv.parent_path();
  std::error_code error;
  // A bare name such as "a.csv" has an empty parent and is refused. Errors from is_directory are
  // held in `error` and read as "not a directory".
  if (directory.empty() || !std::filesystem::is_directory(directory, error)) {
    throw AppError::export_failed("导出目录不存在");
  }
  // The stem keeps its trailing dot and the extension is swapped, so "/out/List.CSV" gives
  // "/out/List.txt".
  const std::filesystem::path text =
      directory / (name.substr(0, name.size() - extension->size()) + "txt");

  // The CSV is written first. If the text write throws, the new CSV stays on disk.
  atomic_write_file(directory, csv, csv_content);
  atomic_write_file(directory, text, text_content);
}

std::string safe_session_stem(std::string_view session_id) {
  std::string safe;
  for (char c : session_id) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx are skipped, so a multi-byte character adds at most one output
    // character: its lead byte, which becomes '-' unless is_id_character accepts it. For example,
    // "é" becomes a single "-".
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its character is already counted
    safe.push_back(is_id_character(c) ? c : '-');
  }
  return safe;
}

std::array<std::string, 2> write_sync_conflict_report(const std::filesystem::path& data_dir,
                                                      std::int64_t now_unix_seconds,
                                                      std::string_view session_id,
                                                      std::string_view local_json,
                                                      std::string_view server_json) {
  if (data_dir.empty()) {
    throw AppError::export_failed("the application data directory cannot be determined");
  }
  const std::filesystem::path directory = data_dir / "sync-conflicts";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw AppError::io(error.message());

  // A negative clock is clamped to 0, so the stem always ends in '-' and digits. This is the form
  // find_conflict_reports parses back, e.g. session "a/b" at 1700 gives "a-b-1700".
  const std::string stem = safe_session_stem(session_id) + "-" +
                           std::to_string(now_unix_seconds < 0 ? 0 : now_unix_seconds);
  const std::filesystem::path local = directory / (stem + "-local.json");
  const std::filesystem::path server = directory / (stem + "-server.json");
  atomic_write_file(directory, local, local_json);
  atomic_write_file(directory, server, server_json);
  return {local.string(), server.string()};
}

ConflictReports find_conflict_reports(const std::filesystem::path& data_dir) {
  constexpr std::string_view kLocalSuffix = "-local.json";
  ConflictReports reports;
  std::map<std::string, std::int64_t> newest;
  std::error_code error;
  const std::filesystem::path directory = data_dir / "sync-conflicts";
  std::filesystem::directory_iterator entries(directory, error);
  // A missing or unreadable folder sets `error` at once, so no reports are returned. An error
  // while advancing stops the scan and keeps what was already collected.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (!name.ends_with(kLocalSuffix)) continue;
    const std::string stem = name.substr(0, name.size() - kLocalSuffix.size());
    // The last dash is used because the safe session part may itself contain dashes: "a-b-1700"
    // gives session "a-b" and seconds "1700".
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size()) continue;
    const std::string seconds_text = stem.substr(dash + 1);
    // At most 18 digits always fit in a signed 64-bit value, so std::stoll cannot overflow. An
    // all-digit text of 19 or more digits is skipped.
    if (!std::all_of(seconds_text.begin(), seconds_text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        seconds_text.size() > 18) {
      continue;
    }
    const std::int64_t seconds = std::stoll(seconds_text);
    const std::string session = stem.substr(0, dash);
    auto known = newest.find(session);
    // An older pair is skipped. An equal time replaces the earlier entry, so among ties the one
    // seen last in directory order wins.
    if (known != newest.end() && known->second > seconds) continue;
    newest[session] = seconds;
    // The server path is built from the same stem and is not checked for existence.
    reports[session] = {(directory / name).string(),
                        (directory / (stem + "-server.json")).string()};
  }
  return reports;
}

void register_file_writer_commands(Dispatcher& dispatcher) {
  // Each command reads its fields from the "input" record. This one answers null once both files
  // are written.
  dispatcher.add("write_selection_exports", [](CommandContext&, Json& args) {
    ArgReader input = ArgReader("write_selection_exports", args).record("input");
    write_selection_exports(input.path("csvPath"), input.string("csvContent"),
                            input.string("textContent"));
    return Json(nullptr);
  });

  dispatcher.add("write_sync_conflict_report", [](CommandContext& context, Json& args) {
    ArgReader input = ArgReader("write_sync_conflict_report", args).record("input");
    std::array<std::string, 2> paths = write_sync_conflict_report(
        context.state.paths.data_dir, context.state.clock->now_unix_seconds(),
        input.string("sessionId"), input.string("localJson"), input.string("serverJson"));
    // The two paths are answered as an array, local first.
    return Json::array({paths[0], paths[1]});
  });

  dispatcher.add("export_kept_originals", [](CommandContext& context, Json& args) {
    ArgReader input = ArgReader("export_kept_originals", args).record("input");
    const OriginalCopyRequest request{
        .session_id = input.string("sessionId"),
        .target_folder = input.path("targetFolder"),
        .csv_file_name = input.path("csvFileName"),
        .csv_content = input.string("csvContent"),
    };
    OriginalCopyResult result = copy_kept_originals(*context.state.store, context.events, request);
    return Json{{"copied", result.copied}, {"bytes", result.bytes}, {"csvPath", result.csv_path}};
  });
}

}  // namespace kavri
