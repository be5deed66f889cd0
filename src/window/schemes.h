#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "host/asset_path.h"

namespace kavri {

// The page's own origin: the embedded assets are served under it.
inline constexpr const char* kAppScheme = "kavri";
inline constexpr const char* kAppOrigin = "kavri://localhost";
inline constexpr const char* kAppStartUri = "kavri://localhost/index.html";
// Where the embedded page's files lie in the executable's resources.
inline constexpr const char* kPageResourcePrefix = "/com/kavri/select/page";
// Files below the application cache directory, for the page's <img> elements.
inline constexpr const char* kAssetScheme = "asset";

// Sent with every document of the app's scheme, and within the start page's own (start_page.h).
// It lets the page load its own assets, call any http(s) server (the ERP), show images of the
// asset scheme and use inline styles; nothing else.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' https: http:; img-src 'self' asset:; "
    "style-src 'self' 'unsafe-inline'";

// The background preparation's verdict on a confined request (main thread).
using AssetGate = std::function<GatedAsset(const std::filesystem::path& requested)>;

// Registers both schemes on `context` (before any web view loads). `page` holds the embedded
// page's files under kPageResourcePrefix; `cache_dir` is the only folder the asset scheme
// serves from, and `gate` decides about the files a preparation is still making.
void register_schemes(WebKitWebContext* context, GResource* page,
                      const std::filesystem::path& cache_dir, AssetGate gate);

// The asset scheme's verdict on a request path as it arrives (still percent-encoded): decoded
// with GLib, then confined to `cache_dir`. A malformed escape or an encoded NUL, which no file
// name holds, is Forbidden.
AssetLookup resolve_asset_request(const std::filesystem::path& cache_dir, const char* request_path);

}  // namespace kavri
