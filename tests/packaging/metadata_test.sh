#!/usr/bin/env bash
# The desktop entry, the AppStream metadata and the icon that the package installs: valid for
# the desktop's and AppStream's own validators, and carrying the names, categories and version
# a shop's menu and software centre show. Also the kiosk session's entry and its window manager's
# files: openbox falls back to its default keys and menus when its configuration does not parse.
#   tests/packaging/metadata_test.sh DESKTOP_FILE METAINFO_FILE ICON_FILE VERSION \
#     SESSION_FILE OPENBOX_DIR
set -euo pipefail
desktop=$1 metainfo=$2 icon=$3 version=$4 session=$5 openbox=$6
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"
xmllint --noout "$icon" || fail "the icon is not well-formed SVG"

for line in "Name=KAVRI SELECT" "Name[zh_CN]=卡维选片" "Categories=Graphics;Photography;" \
  "Exec=kavri-select" "Icon=$(basename "$icon" .svg)"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks '$line'"
done
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the metadata does not launch $(basename "$desktop")"
# Gold on the page's near-black.
grep -qi 'fill="#080808"' "$icon" || fail "the icon's ground is not the page's near-black"
grep -qi '#d7bc87' "$icon" || fail "the icon has no gold"

desktop-file-validate "$session" || fail "desktop-file-validate rejects $session"
grep -qxF "Exec=/usr/libexec/kavri-select/kiosk-session" "$session" ||
  fail "the kiosk session's entry does not run the installed session script"
for file in "$openbox/rc.xml" "$openbox/menu.xml"; do
  xmllint --noout "$file" || fail "$file is not well-formed XML"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packaging metadata: every check passed"
