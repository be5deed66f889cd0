#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavri {

// WebKit ends the whole application (a GLib error, "readPIDFromPeer…") when a new web process
// dies before it has told the window its process id, in its first milliseconds: the kernel's
// memory killer or a kill at that moment. That end cannot be survived inside this process, so
// the application starts afresh in its place (same process id, same arguments), under the
// customer lock for the same session when the lock held. A second such end within a short time
// of the restart is let through: a web process that cannot start at all is a start-up failure.
class LaunchRecovery {
 public:
  // Reads and clears what a restart left for this start. Call first thing in `main`'s thread,
  // before any other thread runs.
  static LaunchRecovery take_over(int argc, char** argv);

  // The session whose lock held before the restart, to be taken again before the page loads.
  const std::optional<std::string>& locked_session() const { return locked_session_; }

  // From now on WebKit's launch failure restarts the application; `locked_session` tells, on
  // the main thread, which session holds the lock at that moment. Lives until the process ends.
  void install(std::function<std::optional<std::string>()> locked_session);

  // Starts the application afresh after WebKit's launch failure `reason`; returns when a restart
  // is refused (too soon after the last one) or fails.
  void restart(const char* reason) const;

 private:
  std::vector<std::string> argv_;
  std::optional<std::string> locked_session_;
  long long restarted_at_us_ = 0;  // monotonic time of the restart that began this start; 0: none
  std::function<std::optional<std::string>()> lock_now_;
};

}  // namespace kavri
