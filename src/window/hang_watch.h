#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace kavri {

// Ends a web process that has stopped answering (an endless script loop, a deadlock) once it has
// stayed so for `bound_ms`, so that the page recovery loads the page again instead of leaving a
// frozen screen that neither the customer nor staff can leave. A process that answers again
// within the bound (busy for a moment, say decoding a large preview) is left alone. Main thread
// only.
class HangWatch {
 public:
  HangWatch(guint bound_ms, std::function<void()> end_process);
  ~HangWatch();
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

  // Watches `view`'s web process for as long as the view lives, which owns the watch.
  static void attach(WebKitWebView* view);

  void responsiveness_changed(bool responsive);
  // The process has ended by itself: the next one starts with a clean slate.
  void process_ended();

 private:
  void cancel();

  guint bound_ms_;
  std::function<void()> end_process_;
  guint pending_ = 0;  // the bound running for a process that does not answer
};

}  // namespace kavri
