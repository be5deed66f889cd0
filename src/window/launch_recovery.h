#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavri {

// What follows WebKit's launch failure: a fresh start; under the customer lock, when a web
// process fails again soon after a restart, a fresh start that holds the window locked without
// loading the page (a customer left at the desktop is worse than a page that waits for staff);
// otherwise the end of the application, a start-up failure.
enum class AfterLaunchFailure { Restart, RestartWithoutPage, GiveUp };
AfterLaunchFailure after_launch_failure(bool soon_after_restart, bool locked, bool without_page);

// WebKit ends the whole application (a GLib error, "readPIDFromPeer…") when a new web process
// dies before it has told the window its process id, in its first milliseconds: the kernel's
// memory killer or a kill at that moment. That end cannot be survived inside this process, so
// the application starts afresh in its place (same process id, same arguments), under the
// customer lock for the same session when the lock held. A web process that fails again within
// a short time of the restart will not start at all: under the lock the next start keeps the
// window locked and shows the window's own staff unlock instead of the page.
class LaunchRecovery {
 public:
  // Reads and clears what a restart left for this start. Call first thing in `main`'s thread,
  // before any other thread runs.
  static LaunchRecovery take_over(int argc, char** argv);

  // The session whose lock held before the restart, to be taken again before the page loads.
  const std::optional<std::string>& locked_session() const { return locked_session_; }
  // Whether this start must not load the page: web processes failed to start twice in a row.
  bool without_page() const { return without_page_; }

  // Main thread, before the window is first shown: the window of the start this one replaced
  // stays on screen until `window` has painted its first frame, so that the desktop never shows
  // in between.
  void keep_old_window_until_painted(GtkWindow* window);

  // From now on WebKit's launch failure restarts the application; `locked_session` tells, on
  // the main thread, which session holds the lock at that moment. Lives until the process ends.
  void install(std::function<std::optional<std::string>()> locked_session);

  // Starts the application afresh after WebKit's launch failure `reason`; returns when a restart
  // is refused (too soon after the last one) or fails.
  void restart(const char* reason) const;

 private:
  std::vector<std::string> argv_;
  std::optional<std::string> locked_session_;
  bool without_page_ = false;
  // The display connection of the start this one replaced, kept open across the restart (its
  // window lives as long as it); -1: none.
  int old_window_connection_ = -1;
  long long restarted_at_us_ = 0;  // monotonic time of the restart that began this start; 0: none
  std::function<std::optional<std::string>()> lock_now_;
};

}  // namespace kavri
