#!/usr/bin/env bash
# Measures, in headless Chromium at 1440 × 900 points and device pixel ratio 2,
# the time from a next-key press to the new 2880 × 1800 preview's first paint,
# for preloaded neighbours and for cold photos (src/preview/viewerBenchmark.ts).
# Prints the benchmark's result line. With "overview-benchmark" as argument, it
# measures the customer's overview of 1,000 photos instead
# (src/preview/overviewBenchmark.ts).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/preview-common.sh"

scenario="${1:-viewer-benchmark}"
find_browser
build_preview

work="$(mktemp -d)"
browser_pid=""
cleanup() {
  if [[ -n "$browser_pid" ]]; then
    kill "$browser_pid" 2>/dev/null || true
    wait "$browser_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --allow-file-access-from-files --hide-scrollbars --enable-logging=stderr --v=0 \
  --user-data-dir="$work/profile" --window-size=1440,900 --force-device-scale-factor=2 \
  "file://$ui_dir/dist-preview/index.html?scenario=$scenario" 2>"$work/log" &
browser_pid=$!

for _ in $(seq 1 180); do
  if grep -q '"done":true' "$work/log"; then break; fi
  sleep 1
done
grep -o 'KAVRI-BENCH {[^}]*}' "$work/log" | grep -v '"done"' || {
  echo "the benchmark did not finish; last lines of the browser log:" >&2
  tail -20 "$work/log" >&2
  exit 1
}
