# shellcheck shell=bash
# Sourced by the preview scripts: finds headless Chromium, builds the page with
# its fake host (dist-preview/) and photographs one preview scenario.
# Callers set `set -euo pipefail` themselves.

ui_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Sets `browser`, or stops with the package to install.
find_browser() {
  browser="$(command -v chromium || command -v chromium-browser || true)"
  if [[ -z "$browser" ]]; then
    echo "chromium is not installed (scripts/install-deps preview)" >&2
    exit 1
  fi
}

build_preview() {
  (cd "$ui_dir" && npx vite build --mode preview --logLevel warn)
}

# Sets up a screenshot run: `out_dir` is the given directory or a new temp
# dir, and `profile` a browser profile removed on exit.
start_screenshots() {
  # shellcheck disable=SC2034 # read by the calling script
  out_dir="${1:-$(mktemp -d)}"
  # Chromium does not create the directory; without it every screenshot is lost.
  mkdir -p "$out_dir"
  find_browser
  build_preview
  profile="$(mktemp -d)"
  trap 'rm -rf "$profile"' EXIT
}

# screenshot PNG SCENARIO WIDTH,HEIGHT VIRTUAL-MS   (after start_screenshots)
screenshot() {
  local png="$1" scenario="$2" size="$3" budget="$4"
  # Chromium's complaints about the missing session bus are noise here.
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --allow-file-access-from-files --hide-scrollbars \
    --user-data-dir="$profile" --window-size="$size" \
    --virtual-time-budget="$budget" \
    --screenshot="$png" \
    "file://$ui_dir/dist-preview/index.html?scenario=$scenario" 2>&1 | grep -v dbus || true
}
