#include "window/page_recovery.h"

#include <algorithm>
#include <string>

namespace kavri {
namespace {

// A process that lasted this long after its load was a good one: the next reload does not wait.
constexpr gint64 kSteadyMicroseconds = 30 * G_USEC_PER_SEC;
constexpr guint kLongestPauseMs = 30 * 1000;

struct Recovery {
  std::string start_uri;
  gint64 loaded_at = 0;  // monotonic time of the last reload
  guint pause_ms = 0;    // the pause before the next reload; 0 reloads at once
  guint pending = 0;     // a reload waiting for its pause
  WebKitWebView* view = nullptr;

  ~Recovery() {
    if (pending != 0) g_source_remove(pending);
  }

  void reload() {
    pending = 0;
    loaded_at = g_get_monotonic_time();
    webkit_web_view_load_uri(view, start_uri.c_str());
  }

  void process_ended() {
    if (pending != 0) return;
    const bool steady = g_get_monotonic_time() - loaded_at >= kSteadyMicroseconds;
    if (steady || loaded_at == 0) {
      pause_ms = 0;
    } else {
      pause_ms = pause_ms == 0 ? 1000 : std::min(pause_ms * 2, kLongestPauseMs);
    }
    if (pause_ms == 0) {
      reload();
      return;
    }
    pending = g_timeout_add(
        pause_ms,
        +[](gpointer data) {
          static_cast<Recovery*>(data)->reload();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

}  // namespace

void reload_when_web_process_ends(WebKitWebView* view, const char* start_uri) {
  auto* recovery = new Recovery{};
  recovery->start_uri = start_uri;
  recovery->view = view;
  g_object_set_data_full(
      G_OBJECT(view), "kavri-page-recovery", recovery,
      +[](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<Recovery*>(data)->process_ended();
      }),
      recovery);
}

}  // namespace kavri
