/*
 * Inserts the content security policy into the embedded index.html as a meta element right after
 * "<head>", then loads the result straight into the web view under the start URI. When the
 * resource is missing or has no "<head>", it loads the start URI through the scheme handler
 * instead.
 */
#include "window/start_page.h"

#include "window/schemes.h"

namespace kavri {

std::optional<std::string> start_page_document(std::string_view html) {
  constexpr std::string_view kHead = "<head>";
  // Only the first literal "<head>" counts; a head tag with attributes or other casing is not
  // found, so no document is made.
  const std::size_t head = html.find(kHead);
  if (head == std::string_view::npos) return std::nullopt;
  const std::size_t inside = head + kHead.size();
  std::string document;
  document.reserve(html.size() + 256);
  document.append(html.substr(0, inside));
  document.append(R"(<meta http-equiv="Content-Security-Policy" content=")");
  document.append(kContentSecurityPolicy);
  document.append(R"(">)");
  document.append(html.substr(inside));
  return document;
}

void load_start_page(WebKitWebView* view, GResource* page) {
  const std::string resource = std::string(kPageResourcePrefix) + "/index.html";
  GBytes* bytes =
      g_resource_lookup_data(page, resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  std::optional<std::string> document;
  if (bytes != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    document = start_page_document(std::string_view(data, size));
    g_bytes_unref(bytes);
  }
  if (!document) {
    // Not the built page (the placeholder, say): the scheme serves it with the header.
    webkit_web_view_load_uri(view, kAppStartUri);
    return;
  }
  // The GBytes holds its own copy, so the string may go once the load is started.
  GBytes* content = g_bytes_new(document->data(), document->size());
  webkit_web_view_load_bytes(view, content, "text/html", "UTF-8", kAppStartUri);
  g_bytes_unref(content);
}

}  // namespace kavri
