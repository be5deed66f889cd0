#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "host/asset_path.h"
#include "host/command_thread.h"
#include "host/startup.h"

namespace kavri {

class Dispatcher;
class PreviewGate;
class EventSink;
class WindowControl;

// The per-call glue every window backend shares. The set-up step is the command thread's first
// job; each page call then runs there: the state check, the command's context, the dispatch, the
// wipe of the arguments and the answer text {ok|error|rejected}.
class PageCalls {
 public:
  struct Setup {
    CommandThread& commands;
    EventSink& events;      // where commands send backend events; outlives this
    WindowControl* window;  // null without a window
  };
  // Receives the answer text on the command thread; it may carry the device token, so the
  // receiver wipes it once delivered.
  using Answer = std::function<void(std::string& text)>;

  // Queues `step` on the command thread; `on_setup_failed` runs there with the error's text.
  PageCalls(Setup setup, SetupStep step, std::function<void(std::string)> on_setup_failed);
  ~PageCalls();
  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;

  // Queues one call behind the calls before it.
  void invoke(std::string command, Json args, Answer answer);

  // The background preparation's verdict on a request for a file below the cache directory
  // (`requested`: absolute, lexically normal). Any thread; Pass until the set-up step is done.
  GatedAsset gate_asset(const std::filesystem::path& requested) const;

  // The session whose customer mode holds the lock, if any. Any thread; none until the set-up
  // step is done.
  std::optional<std::string> locked_session() const;

 private:
  Setup setup_;
  std::unique_ptr<const Dispatcher> dispatcher_;
  std::shared_ptr<AppState> state_;  // command thread only; null when the set-up step failed
  mutable std::mutex gate_mutex_;
  std::shared_ptr<const PreviewGate> gate_;  // the state's gate, once the set-up step is done
  std::shared_ptr<const AppState> done_;     // the state, once the set-up step is done
  // Benchmarks only: the file that receives one "NAME MILLISECONDS" line per command.
  std::string command_log_;
};

}  // namespace kavri
