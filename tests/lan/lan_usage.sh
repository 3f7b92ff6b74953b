#!/usr/bin/env bash
# scripts/lan without a command prints its usage, the comment at its top
# and nothing of its code, on standard error with status 2; --help prints
# the same on standard output with status 0.  Needs no root: it makes no
# namespace.
#   lan_usage.sh LAN_SCRIPT
set -uo pipefail
lan=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$lan" >"$out" 2>"$err"
status=$?
[[ $status -eq 2 ]] || bad "no command exits $status, not 2"
[[ ! -s "$out" ]] || bad "no command writes to standard output"
usage=$(cat "$err")
"$lan" --help >"$out" 2>"$err"
status=$?
[[ $status -eq 0 ]] || bad "--help exits $status, not 0"
[[ ! -s "$err" ]] || bad "--help writes to standard error"
[[ "$(cat "$out")" == "$usage" ]] || bad "--help prints another text"

[[ "$(head -1 <<<"$usage")" == "A small LAN in network namespaces"* ]] ||
  bad "the usage does not begin with the script's first comment line"
for command in "up NAME" "down NAME" "exec NAME" "addr unitN" "run [UNITS]"; do
  grep -qF "scripts/lan $command" <<<"$usage" || bad "no '$command' in the usage"
done
# Every line is one of the script's comment lines, without its "# ".
while IFS= read -r line; do
  grep -qxF -- "# $line" "$lan" || { [[ -z "$line" ]] && grep -qx '#' "$lan"; } ||
    bad "not a comment line of the script: '$line'"
done <<<"$usage"
[[ $fail -eq 0 ]] && echo "ok: $(wc -l <<<"$usage") lines of usage"
exit $fail
