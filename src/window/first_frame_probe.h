#pragma once

#include <webkit2/webkit2.h>

namespace kavri {

// The start-up figure's probe, shared with its yardstick (bench/bare_start.cpp) so that both
// measure the same moment: two animation frames after the document is parsed, its first frame has
// been painted. Then `on_painted`, a handler of WebKitUserContentManager's
// "script-message-received" (manager, value, data), runs with `data`. Header-only, so that the
// yardstick links nothing of the application.
inline void add_first_frame_probe(WebKitUserContentManager* content, GCallback on_painted,
                                  gpointer data) {
  WebKitUserScript* probe = webkit_user_script_new(
      "addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => "
      "requestAnimationFrame(() => webkit.messageHandlers.kavriBench.postMessage('painted'))));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(content, "kavriBench");
  g_signal_connect(content, "script-message-received::kavriBench", on_painted, data);
}

}  // namespace kavri
