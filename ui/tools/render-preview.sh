#!/usr/bin/env bash
# Builds the page with a fake host and photographs the setup screen in
# headless Chromium at 1440 × 900 in each scenario of src/preview/previewHost.ts.
# Usage: tools/render-preview.sh [output-directory]   (default: a new temp dir)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/preview-common.sh"

start_screenshots "$@"

for scenario in fresh resume failed preparing; do
  screenshot "$out_dir/setup-$scenario.png" "$scenario" 1440,900 3000
done
echo "$out_dir"
