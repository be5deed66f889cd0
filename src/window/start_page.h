#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavri {

// The start page's document as the web view gets it with the load itself: `html` with the app
// scheme's security policy as the first element of its head, so that the policy covers the whole
// document as the scheme's header does. None when `html` has no <head> to put it in.
std::optional<std::string> start_page_document(std::string_view html);

// Loads the embedded index.html under the app scheme's start URL. The document goes to the web
// process with the load, not through a scheme request: that request would wait for the UI
// process, which is busy setting up the view's drawing just then, and the first frame with it.
// Everything the page loads after it, and a later reload, come through the scheme.
void load_start_page(WebKitWebView* view, GResource* page);

}  // namespace kavri
