/*
 * Serves two custom URI schemes to WebKit. The app scheme answers from a compiled-in GResource
 * bundle, and the asset scheme answers with files confined to a cache directory. register_schemes
 * puts the bundle, the cache folder and the gate into one heap SchemeState, which both handlers
 * receive as user data. An asset request is first decoded and confined, then put to the gate, and
 * only then opened; each refusal becomes an empty-bodied status answer built by respond. Page
 * answers carry the content security policy, and asset answers carry an origin header instead.
 */
#include "window/schemes.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <string>

namespace kavri {
namespace {

// Both handlers get this as their user data, and nothing frees it, so it stays readable for as
// long as the context calls them.
struct SchemeState {
  GResource* page;
  std::filesystem::path cache_dir;
  AssetGate gate;
};

// The caller keeps its own reference to `body` and drops it after this returns. A non-null policy
// marks a page answer and null marks an asset answer, and each kind gets only its own header.
void respond(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
             const char* reason, const std::string& content_type,
             const char* content_security_policy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (content_security_policy != nullptr) {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
  } else {
    // Asset responses are readable by the page's own origin only.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A status answer (not finish_error): a fetch sees the status, an <img> fails to load.
void respond_status(WebKitURISchemeRequest* request, int status, const char* reason,
                    const char* content_security_policy) {
  // An empty stream with length 0 gives a bare status line with no body.
  GInputStream* empty = g_memory_input_stream_new();
  respond(request, empty, 0, status, reason, "text/plain; charset=utf-8", content_security_policy);
  g_object_unref(empty);
}

// The type is chosen by suffix only, and the first match wins. For example, "/app.js" gives
// text/javascript, while "/data.bin" or a name without an extension falls back to octet-stream,
// which nosniff keeps from being guessed.
std::string page_content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// kavri://localhost/<path>: the embedded page, from the executable only.
void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string resource_path = kPageResourcePrefix + path;
  GBytes* bytes = g_resource_lookup_data(state->page, resource_path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // A name that is not in the bundle answers 404, still under the page policy.
  if (bytes == nullptr) {
    respond_status(request, 404, "Not Found", kContentSecurityPolicy);
    return;
  }
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  respond(request, body, static_cast<gint64>(g_bytes_get_size(bytes)), 200, "OK",
          page_content_type(path), kContentSecurityPolicy);
  g_object_unref(body);
  // The stream holds the bytes it reads from, so dropping this reference leaves the body intact.
  g_bytes_unref(bytes);
}

// asset://localhost/<percent-encoded absolute path>: files below the cache directory only.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  // Confinement comes first, so a Forbidden path never reaches the gate or the file system.
  AssetLookup lookup =
      resolve_asset_request(state->cache_dir, webkit_uri_scheme_request_get_path(request));
  if (lookup.status == AssetLookup::Status::Forbidden) {
    respond_status(request, 403, "Forbidden", nullptr);
    return;
  }
  // A photo that a background preparation has not read back yet is never served; "not yet" and
  // "never" answer differently.
  const GatedAsset gated = state->gate(lookup.requested);
  if (gated.status == GatedAsset::Status::NotReady) {
    respond_status(request, 503, "Not Ready", nullptr);
    return;
  }
  if (gated.status == GatedAsset::Status::Failed) {
    respond_status(request, 410, "Gone", nullptr);
    return;
  }
  // The resolved path has no symlink; O_NOFOLLOW keeps it so if the last one is swapped now.
  int fd = gated.status == GatedAsset::Status::Open ? gated.fd
           : lookup.status == AssetLookup::Status::Found
               ? open(lookup.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
               : -1;
  struct stat info {};
  // One check covers three cases: no descriptor, a failed fstat, or something other than a regular
  // file, such as a directory. Each answers 404 and closes any descriptor it holds, including one
  // handed over by the gate. A descriptor from the gate takes priority over opening the resolved
  // file, and when there is neither, fd is -1.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    respond_status(request, 404, "Not Found", nullptr);
    return;
  }
  // The stream now owns the descriptor and closes it, so no close follows on this path.
  GInputStream* body = g_unix_input_stream_new(fd, /*close_fd=*/TRUE);
  // The length is the file's size at fstat time. The type comes from the requested name when the
  // gate supplied the descriptor, and from the resolved file otherwise.
  respond(
      request, body, info.st_size, 200, "OK",
      asset_content_type(gated.status == GatedAsset::Status::Open ? lookup.requested : lookup.file),
      nullptr);
  g_object_unref(body);
}

}  // namespace

// A failed decode maps straight to Forbidden with empty paths. Otherwise the decoded text is
// confined by resolve_asset_path, and the GLib-allocated copy is freed before returning.
AssetLookup resolve_asset_request(const std::filesystem::path& cache_dir,
                                  const char* request_path) {
  char* decoded = g_uri_unescape_string(request_path, nullptr);
  if (decoded == nullptr) return AssetLookup{AssetLookup::Status::Forbidden, {}, {}};
  AssetLookup lookup = resolve_asset_path(cache_dir, decoded);
  g_free(decoded);
  return lookup;
}

void register_schemes(WebKitWebContext* context, GResource* page,
                      const std::filesystem::path& cache_dir, AssetGate gate) {
  // Lives as long as the context, which lives until the process ends.
  auto* state = new SchemeState{page, cache_dir, std::move(gate)};
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    // Secure: crypto.randomUUID and module scripts; CORS-enabled: the page may fetch assets.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // Both schemes share one state and pass no destroy notify, so nothing ever frees it.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_page, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_asset, state, nullptr);
}

}  // namespace kavri
