#!/usr/bin/env bash
# Each program answers its command line as a user expects: --help prints
# its usage on standard output and exits 0, --version prints its version,
# a wrong option is named on standard error with status 2, and none of
# them needs a display for that.
#   manners.sh PROGRAM...
set -uo pipefail
export QT_QPA_PLATFORM=offscreen
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
failed=0
bad() {
  echo "$name: $*"
  failed=1
}

for program in "$@"; do
  name="$(basename "$program")"
  "$program" --help >"$out" 2>"$err"
  status=$?
  [ $status -eq 0 ] || bad "--help exits $status"
  head -1 "$out" | grep -q "^Usage: $name" || bad "--help prints no usage"
  [ ! -s "$err" ] || bad "--help writes to standard error"

  "$program" --version >"$out" 2>"$err"
  status=$?
  [ $status -eq 0 ] || bad "--version exits $status"
  head -1 "$out" | grep -q "^$name [0-9]" || bad "--version prints $(head -1 "$out")"

  # The platform that a desktop session gives the window, with no display
  # to connect to.
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    "$program" --no-such-option >"$out" 2>"$err"
  status=$?
  [ $status -eq 2 ] || bad "a wrong option exits $status, not 2"
  [ ! -s "$out" ] || bad "a wrong option writes to standard output"
  grep -q -- "--no-such-option" "$err" || bad "a wrong option is not named on standard error"
done
[ $failed -eq 0 ] && echo "$# programs answer --help, --version and a wrong option"
exit $failed
