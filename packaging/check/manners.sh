#!/usr/bin/env bash
# Each program answers its command line as a user expects: --help prints
# its usage on standard output and exits 0, --version prints its version,
# a wrong option is said on standard error with a non-zero status.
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

  "$program" --no-such-option >"$out" 2>"$err"
  status=$?
  [ $status -ne 0 ] || bad "a wrong option exits 0"
  [ ! -s "$out" ] || bad "a wrong option writes to standard output"
  grep -q -- "--no-such-option" "$err" || bad "a wrong option is not named on standard error"
done
[ $failed -eq 0 ] && echo "$# programs answer --help, --version and a wrong option"
exit $failed
