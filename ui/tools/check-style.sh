#!/usr/bin/env bash
# Checks computed style rules in headless Chromium against the page's sheet:
# the dimmed disabled button, the reduced-motion switch and the 1100-pixel
# breakpoint of the selection tab.
set -euo pipefail

ui_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
browser="$(command -v chromium || command -v chromium-browser)"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT

probe() { # probe WIDTH [extra chromium flags...]
  local width="$1"
  shift
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --allow-file-access-from-files --user-data-dir="$profile" \
    --window-size="$width,900" "$@" --dump-dom "file://$ui_dir/tools/style-probe.html" 2>/dev/null |
    sed -n 's:.*<pre id="probe">\(.*\)</pre>.*:\1:p' | sed 's/&quot;/"/g'
}

failures=0
expect() { # expect LABEL ACTUAL-JSON KEY VALUE
  local actual
  actual="$(node -e 'const o = JSON.parse(process.argv[1]); console.log(String(o[process.argv[2]]))' "$2" "$3")"
  if [[ "$actual" == "$4" ]]; then
    echo "ok   $1: $3 = $actual"
  else
    echo "FAIL $1: $3 = $actual, expected $4"
    failures=$((failures + 1))
  fi
}

wide="$(probe 1101)"
narrow="$(probe 1100)"
reduced="$(probe 1440 --force-prefers-reduced-motion)"
expect "1101 wide" "$wide" disabledOpacity 0.42
expect "1101 wide" "$wide" disabledCursor not-allowed
expect "1101 wide" "$wide" photoAnimation photo-arrive
expect "1101 wide" "$wide" workspaceColumns 2
expect "1101 wide" "$wide" notesShown true
expect "1100 wide" "$narrow" workspaceColumns 1
expect "1100 wide" "$narrow" notesShown false
expect "reduced motion" "$reduced" photoAnimation none
echo "$((8 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
