#!/usr/bin/env bash
# The shared library exports exactly the functions that its header
# declares: nothing of its internals, nothing of the API missing.
#   exports.sh LIBRARY HEADER
set -euo pipefail
lib="$1"
header="$2"

exported="$(nm -D --defined-only "$lib" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | sort -u)"
# Declarations start in the first column: "type name(" or "type *name(".
declared="$(grep -E '^[a-z_].*[ *][A-Za-z_][A-Za-z0-9_]*\(' "$header" |
  sed -E 's/^.*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*$/\1/' | sort -u)"

if [ "$exported" != "$declared" ]; then
  echo "exports of $lib differ from the functions of $header:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
fi
others="$(nm -D --defined-only "$lib" | awk '$2 != "T" && $2 != "A"' || true)"
if [ -n "$others" ]; then
  echo "$lib exports data or other symbols:"
  echo "$others"
  exit 1
fi
echo "$(echo "$exported" | wc -l) functions exported, as declared"
