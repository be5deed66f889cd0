#include "window/page_recovery.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kavri {
namespace {

// A process that lasted this long after its load was a good one: the next reload does not wait.
constexpr gint64 kSteadyMicroseconds = 30 * G_USEC_PER_SEC;
constexpr guint kLongestPauseMs = 30 * 1000;

#ifdef KAVRI_TEST_HOOKS
// Test builds only: this many reloads after a web process's end fail without loading, so that
// the window's own staff unlock can be reached in the real window.
constexpr const char* kFailingReloads = "KAVRI_TEST_FAILING_PAGE_RELOADS";

int failing_reloads_for_tests() {
  const char* value = std::getenv(kFailingReloads);
  return value == nullptr ? 0 : std::max(0, std::atoi(value));
}
#else
int failing_reloads_for_tests() { return 0; }
#endif

const char* ending_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the window";
  }
  return "unknown reason";
}

}  // namespace

PageRecovery& PageRecovery::attach(WebKitWebView* view, std::string start_uri, Hooks hooks) {
  auto* recovery = new PageRecovery(view, std::move(start_uri), std::move(hooks));
  g_object_set_data_full(
      G_OBJECT(view), "kavri-page-recovery", recovery,
      +[](gpointer data) { delete static_cast<PageRecovery*>(data); });
  return *recovery;
}

PageRecovery::PageRecovery(WebKitWebView* view, std::string start_uri, Hooks hooks)
    : view_(view),
      start_uri_(std::move(start_uri)),
      hooks_(std::move(hooks)),
      failing_reloads_(failing_reloads_for_tests()) {
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        g_message("the web process ended (%s): loading the page again", ending_name(reason));
        static_cast<PageRecovery*>(self)->process_ended();
      }),
      this);
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(
          +[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) -> gboolean {
            // A load replaced by another one is not a failure of the page.
            if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
              static_cast<PageRecovery*>(self)->load_failed();
            }
            return FALSE;
          }),
      this);
}

PageRecovery::~PageRecovery() {
  if (pending_ != 0) g_source_remove(pending_);
}

void PageRecovery::reload() {
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = 0;
  loaded_at_ = g_get_monotonic_time();
  if (failing_reloads_ > 0) {
    --failing_reloads_;
    load_failed();
    return;
  }
  hooks_.before_load(hooks_.locked());
  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

void PageRecovery::process_ended() {
  if (pending_ != 0) return;
  const bool steady = g_get_monotonic_time() - loaded_at_ >= kSteadyMicroseconds;
  // Under the lock a page that ends again soon after it was loaded will not come back by itself,
  // and a pause would leave the customer before an empty window: staff take over.
  if (!steady && loaded_at_ != 0 && hooks_.locked()) {
    hooks_.cannot_return();
    return;
  }
  if (steady || loaded_at_ == 0) {
    pause_ms_ = 0;
    reload();
    return;
  }
  schedule_reload();
}

void PageRecovery::load_failed() {
  if (hooks_.locked()) {
    hooks_.cannot_return();
    return;
  }
  if (pending_ == 0) schedule_reload();
}

void PageRecovery::schedule_reload() {
  pause_ms_ = pause_ms_ == 0 ? 1000 : std::min(pause_ms_ * 2, kLongestPauseMs);
  pending_ = g_timeout_add(
      pause_ms_,
      +[](gpointer self) {
        auto* recovery = static_cast<PageRecovery*>(self);
        recovery->pending_ = 0;
        recovery->reload();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace kavri
