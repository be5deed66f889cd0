#!/usr/bin/env bash
# Builds the page with a fake host and photographs the setup screen in
# headless Chromium at 1440 × 900 in each scenario of src/preview/previewHost.ts.
# Usage: tools/render-preview.sh [output-directory]   (default: a new temp dir)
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

for scenario in fresh resume failed preparing; do
  # Chromium's complaints about the missing session bus are noise here.
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --allow-file-access-from-files --hide-scrollbars \
    --user-data-dir="$profile" --window-size=1440,900 \
    --virtual-time-budget=3000 \
    --screenshot="$out_dir/setup-$scenario.png" \
    "file://$ui_dir/dist-preview/index.html?scenario=$scenario" 2>&1 | grep -v dbus || true
done
echo "$out_dir"
