#include "window/hang_watch.h"

#include <cstdlib>
#include <utility>

namespace kavri {
namespace {

// WebKit calls a web process unresponsive after about 3 s without an answer to an input event or
// a load; 5 s more let a long decode or garbage collection finish and still spare the customer a
// long look at a frozen screen.
constexpr guint kUnresponsiveBoundMs = 5000;

#ifdef KAVRI_TEST_HOOKS
// Test builds only: another bound, in milliseconds.
constexpr const char* kBoundForTests = "KAVRI_TEST_UNRESPONSIVE_MS";

guint unresponsive_bound_ms() {
  const char* value = std::getenv(kBoundForTests);
  const int chosen = value == nullptr ? 0 : std::atoi(value);
  return chosen > 0 ? static_cast<guint>(chosen) : kUnresponsiveBoundMs;
}
#else
guint unresponsive_bound_ms() { return kUnresponsiveBoundMs; }
#endif

}  // namespace

HangWatch::HangWatch(guint bound_ms, std::function<void()> end_process)
    : bound_ms_(bound_ms), end_process_(std::move(end_process)) {}

HangWatch::~HangWatch() { cancel(); }

void HangWatch::attach(WebKitWebView* view) {
  const guint bound_ms = unresponsive_bound_ms();
  auto* watch = new HangWatch(bound_ms, [view, bound_ms] {
    g_message("the web process has not answered for %u ms more: ending it", bound_ms);
    webkit_web_view_terminate_web_process(view);
  });
  g_object_set_data_full(
      G_OBJECT(view), "kavri-hang-watch", watch,
      +[](gpointer data) { delete static_cast<HangWatch*>(data); });
  g_signal_connect(view, "notify::is-web-process-responsive",
                   G_CALLBACK(+[](WebKitWebView* watched, GParamSpec*, gpointer self) {
                     static_cast<HangWatch*>(self)->responsiveness_changed(
                         webkit_web_view_get_is_web_process_responsive(watched) != FALSE);
                   }),
                   watch);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        static_cast<HangWatch*>(self)->process_ended();
      }),
      watch);
}

void HangWatch::responsiveness_changed(bool responsive) {
  if (responsive) {
    if (pending_ != 0) g_message("the web process answers again");
    cancel();
    return;
  }
  if (pending_ != 0) return;
  g_message("the web process does not answer: it is ended unless it answers within %u ms",
            bound_ms_);
  pending_ = g_timeout_add(
      bound_ms_,
      +[](gpointer self) {
        auto* watch = static_cast<HangWatch*>(self);
        watch->pending_ = 0;
        watch->end_process_();
        return G_SOURCE_REMOVE;
      },
      this);
}

void HangWatch::process_ended() { cancel(); }

void HangWatch::cancel() {
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = 0;
}

}  // namespace kavri
