#!/usr/bin/env bash
# The serve mode reads requests of any length, including lines around its read-chunk size and a
# last line without a newline, and a 10 MB password works end to end.
#   tests/cli/serve_long_lines_test.sh PATH/TO/kavri-select-cli
set -euo pipefail
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

request() {  # request COMMAND PASSWORD
  printf '{"command":"%s","args":{"password":"%s"}}' "$1" "$2"
}
pad() { head -c "$1" /dev/zero | tr '\0' x; }

long_password=$(pad $((10 * 1024 * 1024)))
prefix_length=$(request verify_admin_password "" | wc -c)
{
  request set_admin_password "$long_password"; echo
  request verify_admin_password "$long_password"; echo
  # Wrong passwords of lengths around the read chunk, four at a time so that none locks.
  for total in 4094 4095 4096 4097; do
    request verify_admin_password "$(pad $((total - prefix_length)))"; echo
  done
  request verify_admin_password "$long_password"; echo
  for total in 4098 8192 8193; do
    request verify_admin_password "$(pad $((total - prefix_length)))"; echo
  done
  request verify_admin_password "$long_password"  # no newline at the end
} > "$home/requests"

"$cli" serve < "$home/requests" > "$home/answers"
invalid='{"error":{"code":"PASSWORD_INVALID","message":"password operation failed: PASSWORD_INVALID"}}'
expected=$(printf '%s\n' '{"ok":null}' '{"ok":true}' "$invalid" "$invalid" "$invalid" "$invalid" \
  '{"ok":true}' "$invalid" "$invalid" "$invalid" '{"ok":true}')
if [ "$(cat "$home/answers")" != "$expected" ]; then
  echo "unexpected answers:" >&2
  cut -c1-200 "$home/answers" >&2
  exit 1
fi
echo "ok - serve answered every long request"
