#!/usr/bin/env bash
# Builds the page with a fake host and photographs each customer-mode screen
# (viewer, zoom, load failure, empty state, unlock sheet, workbench tabs) in
# headless Chromium at 1440 × 900, and the size guard at 1279 × 900.
# Usage: tools/render-customer-preview.sh [output-directory]   (default: a new temp dir)
set -euo pipefail

ui_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out_dir="${1:-$(mktemp -d)}"
browser="$(command -v chromium || command -v chromium-browser || true)"
if [[ -z "$browser" ]]; then
  echo "chromium is not installed (apt-get install chromium)" >&2
  exit 1
fi

(cd "$ui_dir" && npx vite build --mode preview --logLevel warn)

profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT

shoot() {
  local name="$1" scenario="$2" size="$3"
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --allow-file-access-from-files --hide-scrollbars \
    --user-data-dir="$profile" --window-size="$size" \
    --virtual-time-budget=4000 \
    --screenshot="$out_dir/$name.png" \
    "file://$ui_dir/dist-preview/index.html?scenario=$scenario" 2>&1 | grep -v dbus || true
}

for scenario in viewer viewer-zoomed viewer-failed empty unlock \
  workbench-selection workbench-compare workbench-hidden workbench-settings; do
  shoot "customer-$scenario" "$scenario" 1440,900
done
shoot customer-blocker viewer 1279,900
shoot customer-workbench-selection-1100 workbench-selection 1100,900
echo "$out_dir"
