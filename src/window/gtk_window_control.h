#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "platform/window_control.h"

namespace kavri {

// The customer lock's window operations on the main window. Called from the command thread:
// each request is carried out on the main thread while the caller waits for its verdict, so the
// steps of a lock command are issued one after the other. The main thread never waits for the
// command thread while the loop runs, so this cannot deadlock.
class GtkWindowControl final : public WindowControl {
 public:
  GtkWindowControl() = default;
  ~GtkWindowControl() override;
  GtkWindowControl(const GtkWindowControl&) = delete;
  GtkWindowControl& operator=(const GtkWindowControl&) = delete;

  void set_decorations(bool decorated) override;
  void set_keep_above(bool above) override;
  void set_fullscreen(bool fullscreen) override;

  // Main thread only: the window to act on, and its end; requests without one fail.
  void attach(GtkWindow* window);
  void window_closed();
  // Main thread only, before the window is first shown: its first frame is already the customer
  // lock's (no title bar, kept above, full screen), for a start that resumes a locked session.
  // The lock command that follows confirms it.
  void start_locked();
  // Main thread only: whether the customer lock holds the window (it is kept above others by the
  // lock's request), so that the window manager's close request must be refused.
  bool lock_in_force() const { return kept_above_; }

 private:
  // Runs `operation` on the main thread and waits for it; rethrows its WindowError.
  void run_on_main(const std::function<void(GtkWindow*)>& operation);
  void fullscreen_on_main(GtkWindow* window, bool fullscreen);
  void fullscreen_request(GtkWindow* window, bool fullscreen);

  GtkWindow* window_ = nullptr;  // owned by the application; null once closed (main thread only)
  std::atomic<bool> closed_{false};
  // Where the window was before it was made to cover the monitor by hand (window managers
  // without _NET_WM_STATE_FULLSCREEN); main thread only.
  std::optional<GdkRectangle> manual_fullscreen_restore_;
  // The content's minimum size, lifted while the window is full screen so that the window takes
  // a monitor smaller than it; main thread only.
  std::optional<std::pair<int, int>> lifted_minimum_;
  bool kept_above_ = false;  // main thread only
};

}  // namespace kavri
