#!/usr/bin/env bash
# scripts/install-deps by purpose: what each purpose would install (--print), and how it waits for
# the package manager's lock. The installing runs use a copy of the script beside stand-ins for
# apt-get and dpkg-query, so nothing is installed and the machine's apt is never touched.
#   tests/packaging/install_deps_test.sh PATH/TO/scripts/install-deps
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

list() { "$script" --print "$@"; }
has() { grep -qx "$2" <<<"$1"; }

# Test, benchmark, fuzzing and browser tools: none may reach a machine that only runs the kiosk.
tools=(libgtest-dev libgmock-dev webkit2gtk-driver xdotool libvips-tools b3sum clang
  libfuzzer-14-dev chromium libbenchmark-dev debootstrap clang-format)
run=$(list run)
[ "$(list)" = "$run" ] || fail "no purpose is not the same as run"
for tool in "${tools[@]}"; do
  has "$run" "$tool" && fail "run would install the tool $tool"
done
for needed in build-essential cmake libwebkit2gtk-4.1-dev fonts-noto-cjk fonts-inter \
  gnome-keyring xvfb; do
  has "$run" "$needed" || fail "run lacks $needed"
done

# Each purpose adds its own tools to run's packages and nothing of the others'.
declare -A own=(
  # The benchmarks' headers too: a test build lints their sources.
  [test]="libgtest-dev webkit2gtk-driver xdotool libvips-tools sqlite3 appstream libbenchmark-dev"
  [bench]="libbenchmark-dev libvips-tools b3sum"
  [fuzz]="clang libfuzzer-14-dev"
  [package]="debootstrap"
  [preview]="chromium"
)
for purpose in "${!own[@]}"; do
  packages=$(list "$purpose")
  while read -r package; do
    has "$packages" "$package" || fail "$purpose lacks run's $package"
  done <<<"$run"
  for tool in ${own[$purpose]}; do has "$packages" "$tool" || fail "$purpose lacks $tool"; done
  for other in "${!own[@]}"; do
    [ "$other" = "$purpose" ] && continue
    for tool in ${own[$other]}; do
      if has "$packages" "$tool" && ! grep -qw "$tool" <<<"${own[$purpose]}"; then
        fail "$purpose would install $other's $tool"
      fi
    done
  done
done
"$script" --print nonsense >/dev/null 2>&1 && fail "an unknown purpose is accepted"

# Every name is a package Debian knows (a misspelt one would stop every install).
if apt-cache show --no-all-versions $(list test bench fuzz package preview) >/dev/null 2>"$work/unknown"; then :; else
  fail "unknown Debian packages: $(cat "$work/unknown")"
fi

# The installing runs: a copy of the script (no lock files of the page next to it, so no npm),
# stand-ins that report every package missing, and an apt-get that acts as scripted.
mkdir -p "$work/project/scripts" "$work/bin"
cp "$script" "$work/project/scripts/install-deps"
cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/sh
exit 1
STAND_IN
# apt-get: the first $LOCKED_CALLS calls fail as when another run holds the lock, or with
# $OTHER_ERROR when set; it records each call's arguments.
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/bash
calls=$(cat "$STATE/calls" 2>/dev/null || echo 0)
echo $((calls + 1)) >"$STATE/calls"
if [ -n "${OTHER_ERROR:-}" ]; then echo "E: $OTHER_ERROR" >&2; exit 100; fi
if [ "$calls" -lt "${LOCKED_CALLS:-0}" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
echo "$*" >>"$STATE/args"
STAND_IN
# locale: the machine has zh_CN.UTF-8 unless $NO_ZH_LOCALE; the package's configure step that
# makes it only records that it ran.
cat >"$work/bin/locale" <<'STAND_IN'
#!/bin/sh
[ -n "${NO_ZH_LOCALE:-}" ] || echo zh_CN.utf8
STAND_IN
mkdir -p "$work/project/packaging"
cat >"$work/project/packaging/postinst" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"$STATE/postinst"
STAND_IN
chmod +x "$work/project/packaging/postinst"
cat >"$work/bin/sudo" <<'STAND_IN'
#!/bin/sh
exec "$@"
STAND_IN
chmod +x "$work/bin/"*

# install PURPOSE [VAR=VALUE…]: runs the copy; its status and output land in $work/state.
install() {
  local purpose=$1
  shift
  rm -rf "$work/state"
  mkdir "$work/state"
  local status=0
  env PATH="$work/bin:$PATH" STATE="$work/state" "$@" \
    "$work/project/scripts/install-deps" "$purpose" >"$work/state/out" 2>&1 || status=$?
  echo "$status" >"$work/state/status"
}
status() { cat "$work/state/status"; }

install run LOCKED_CALLS=2
[ "$(status)" = 0 ] || fail "a lock held for two tries ended the install: $(cat "$work/state/out")"
grep -q "holds the package manager's lock; waiting" "$work/state/out" ||
  fail "no message while waiting for the lock"
grep -q "process 4242 (apt-get)" "$work/state/out" || fail "the lock's holder is not named"
[ "$(grep -c "waiting" "$work/state/out")" = 1 ] || fail "the waiting message is repeated"
installed=$(grep '^install' "$work/state/args" | tr ' ' '\n')
has "$installed" fonts-noto-cjk || fail "run did not install fonts-noto-cjk"
has "$installed" libgtest-dev && fail "run installed libgtest-dev"

[ -f "$work/state/postinst" ] && fail "the zh_CN.UTF-8 locale was made again"

# GTK's file dialogs speak Chinese through the zh_CN.UTF-8 locale, made when it is missing.
has "$run" locales || fail "run lacks locales"
install run NO_ZH_LOCALE=1
[ "$(status)" = 0 ] || fail "making the locale failed the install: $(cat "$work/state/out")"
[ "$(cat "$work/state/postinst" 2>/dev/null)" = configure ] || fail "the zh_CN.UTF-8 locale was not made"

install test LOCKED_CALLS=1000 KAVRI_APT_LOCK_WAIT=3
[ "$(status)" != 0 ] || fail "a lock that is never released did not fail the install"
grep -q "stayed locked for 3 s" "$work/state/out" || fail "no message when giving up on the lock"
[ -f "$work/state/args" ] && fail "apt-get went on while locked"

install run "OTHER_ERROR=Unable to locate package fonts-noto-cjk"
[ "$(status)" != 0 ] || fail "an apt-get failure other than the lock was ignored"
[ "$(cat "$work/state/calls")" = 1 ] || fail "an apt-get failure other than the lock was retried"
grep -q "Unable to locate package" "$work/state/out" || fail "apt-get's own error was not shown"
grep -q "waiting" "$work/state/out" && fail "an apt-get failure other than the lock was waited on"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install-deps: every check passed"
