#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace kavri {

// Loads the page at `start_uri` again whenever the view's web process ends (a crash, the
// kernel's memory killer, a kill), so that the window never stays an empty grey rectangle. Under
// the customer lock the page returns to the locked session's customer mode by itself; when it
// cannot (its process ends again soon after the reload, or the reload fails) `cannot_return`
// runs instead of a further reload, so that staff can act. Unlocked, a page whose process keeps
// ending soon after a load is loaded again after growing pauses (1 s doubling up to 30 s)
// instead of in a tight loop. Main thread only.
class PageRecovery {
 public:
  struct Hooks {
    std::function<bool()> locked;  // whether the customer lock holds the window
    std::function<void()> cannot_return;
    std::function<void(bool locked)> before_load;  // each load, told whether it is under the lock
  };

  // Lives as long as `view`, which owns it.
  static PageRecovery& attach(WebKitWebView* view, std::string start_uri, Hooks hooks);

  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Loads the page at once (staff's retry), dropping any waiting reload.
  void reload();

 private:
  PageRecovery(WebKitWebView* view, std::string start_uri, Hooks hooks);
  void process_ended();
  void load_failed();
  void schedule_reload();

  WebKitWebView* view_;
  std::string start_uri_;
  Hooks hooks_;
  gint64 loaded_at_ = 0;     // monotonic time of the last reload
  guint pause_ms_ = 0;       // the pause before the next reload; 0 reloads at once
  guint pending_ = 0;        // a reload waiting for its pause
  int failing_reloads_ = 0;  // tests only: reloads still to fail without loading
};

}  // namespace kavri
