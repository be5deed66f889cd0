# shellcheck shell=bash
# Sourced by the preview scripts: finds headless Chromium, builds the page with
# its fake host (dist-preview/) and photographs one preview scenario.
# Callers set `set -euo pipefail` themselves.

ui_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Sets `browser`, or stops with the package to install.
find_browser() {
  browser="$(command -v chromium || command -v chromium-browser || true)"
  if [[ -z "$browser" ]]; then
    echo "chromium is not installed (apt-get install chromium)" >&2
    exit 1
  fi
}

build_preview() {
  (cd "$ui_dir" && npx vite build --mode preview --logLevel warn)
}

# screenshot PNG SCENARIO WIDTH,HEIGHT VIRTUAL-MS PROFILE-DIR
screenshot() {
  local png="$1" scenario="$2" size="$3" budget="$4" profile="$5"
  # Chromium's complaints about the missing session bus are noise here.
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --allow-file-access-from-files --hide-scrollbars \
    --user-data-dir="$profile" --window-size="$size" \
    --virtual-time-budget="$budget" \
    --screenshot="$png" \
    "file://$ui_dir/dist-preview/index.html?scenario=$scenario" 2>&1 | grep -v dbus || true
}
