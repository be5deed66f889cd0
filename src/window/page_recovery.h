#pragma once

#include <webkit2/webkit2.h>

namespace kavri {

// Loads the page at `start_uri` again whenever the view's web process ends (a crash, the
// kernel's memory killer, a kill), so that the window never stays an empty grey rectangle. Under
// the customer lock the page returns to the locked session's customer mode by itself. A page
// whose process keeps ending soon after a load is loaded again after growing pauses (1 s
// doubling up to 30 s) instead of in a tight loop. Main thread only; lives as long as the view.
void reload_when_web_process_ends(WebKitWebView* view, const char* start_uri);

}  // namespace kavri
