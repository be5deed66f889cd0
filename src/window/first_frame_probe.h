#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kavri {

// The start-up figure's probe, shared with its yardstick (bench/bare_start.cpp) so that both
// measure the same moments: two animation frames after the document is parsed, its first frame
// has been painted. Then `on_painted`, a handler of WebKitUserContentManager's
// "script-message-received" (manager, result, data), runs with `data`; its result (read with
// `first_frame_report`) also carries the page's own first contentful paint as wall-clock
// milliseconds, which script run after that paint cannot delay. Header-only, so that the
// yardstick links nothing of the application.
inline void add_first_frame_probe(WebKitUserContentManager* content, GCallback on_painted,
                                  gpointer data) {
  WebKitUserScript* probe = webkit_user_script_new(
      "addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => "
      "requestAnimationFrame(() => {"
      "  const paint = performance.getEntriesByName('first-contentful-paint')[0];"
      "  webkit.messageHandlers.kavriBench.postMessage('contentful-paint-epoch=' + (paint ? "
      "    (performance.timeOrigin + paint.startTime).toFixed(1) : 'none'));"
      "})));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(content, "kavriBench");
  g_signal_connect(content, "script-message-received::kavriBench", on_painted, data);
}

// The probe's message, e.g. "contentful-paint-epoch=1765771234567.8".
inline std::string first_frame_report(WebKitJavascriptResult* result) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string report = text != nullptr ? text : "";
  g_free(text);
  return report;
}

}  // namespace kavri
