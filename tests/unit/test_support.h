#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace kavri::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Calls commands by name on a store in a temporary data directory, as the bridge would.
class CommandHarness {
 public:
  CommandHarness() { restart(); }
  // The state first: a preparation still running ends before the events it reports to go.
  ~CommandHarness() { state_.reset(); }
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // A new process on the same directories: the store reopened, an empty cache registry.
  void restart() {
    state_.reset();
    state_ = std::make_unique<AppState>();
    state_->paths = AppPaths{dir_.path() / "data", dir_.path() / "cache"};
    state_->store = Store::open(state_->paths.data_dir);
  }

  CommandOutcome call(std::string_view command, const std::string& args_json = "{}") {
    Json args = Json::parse(args_json);
    EventSink& events = events_override_ != nullptr ? *events_override_ : null_events_;
    CommandContext context{*state_, events, window_};
    return dispatcher_.dispatch(context, command, args);
  }
  // The result of a call that must succeed.
  Json ok(std::string_view command, const std::string& args_json = "{}") {
    CommandOutcome outcome = call(command, args_json);
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Ok)
        << command << ": " << outcome.value.dump() << outcome.rejection;
    return outcome.json();
  }
  // The error code of a call that must fail with an AppError.
  std::string error_code(std::string_view command, const std::string& args_json) {
    CommandOutcome outcome = call(command, args_json);
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Error)
        << command << ": " << outcome.value.dump() << outcome.rejection;
    return outcome.kind == CommandOutcome::Kind::Error ? outcome.value["code"].get<std::string>()
                                                       : "";
  }

  // Creates a session as the setup screen does: from a scan of the folder as it is now.
  Json create_session(const std::string& id, const std::filesystem::path& folder,
                      const std::vector<std::string>& excluded = {},
                      const std::string& created_at = "2026-01-01T00:00:00.000Z") {
    Json scan = {{"sessionId", id}, {"folderPath", folder.string()}, {"excludedPaths", excluded}};
    Json input = {{"id", id},
                  {"orderId", "KV-" + id},
                  {"createdAt", created_at},
                  {"photos", Json::array()},
                  {"folderPath", folder.string()},
                  {"excludedPaths", excluded}};
    for (const Json& photo : ok("scan_photo_folder", Json{{"input", scan}}.dump())) {
      input["photos"].push_back({{"photoKey", photo["photoKey"]},
                                 {"sequenceNumber", photo["sequenceNumber"]},
                                 {"displayName", photo["displayName"]}});
    }
    return ok("create_local_session", Json{{"input", input}}.dump());
  }

  AppState& state() { return *state_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  void set_events(EventSink* events) { events_override_ = events; }
  void set_window(WindowControl* window) { window_ = window; }

 private:
  TempDir dir_;
  std::unique_ptr<AppState> state_;
  NullEventSink null_events_;
  EventSink* events_override_ = nullptr;
  WindowControl* window_ = nullptr;
  Dispatcher dispatcher_ = make_dispatcher();
};

}  // namespace kavri::testing
