#!/usr/bin/env bash
# Builds the page with a fake host and photographs each customer-mode screen
# (viewer, zoom, load failure, empty state, unlock sheet, workbench tabs) in
# headless Chromium at 1440 × 900, and the size guard at 1279 × 900.
# Usage: tools/render-customer-preview.sh [output-directory]   (default: a new temp dir)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/preview-common.sh"

start_screenshots "$@"

shoot() { # shoot NAME SCENARIO WIDTH,HEIGHT
  screenshot "$out_dir/$1.png" "$2" "$3" 4000
}

for scenario in viewer viewer-zoomed viewer-failed empty unlock \
  workbench-selection workbench-compare workbench-hidden workbench-settings; do
  shoot "customer-$scenario" "$scenario" 1440,900
done
shoot customer-blocker viewer 1279,900
shoot customer-workbench-selection-1100 workbench-selection 1100,900
echo "$out_dir"
