#!/usr/bin/env bash
# The shared library exports exactly the functions that its header
# declares, nothing of its internals and nothing of the API missing, each
# as the default version of the version script's node that lists it; and
# the first release's names of the calls (the header's VXI11_OLD_NAMES)
# only as non-default versions of VXI11_1 (reboot@VXI11_1), which programs
# linked against that release bind and a new link never does.
#   exports.sh LIBRARY HEADER MAP
set -euo pipefail
lib="$1"
header="$2"
map="$3"

fail() {
  echo "$lib: $1"
  shift
  printf '%s\n' "$@"
  exit 1
}
# Lines of the first list that the second lacks, and the other way round.
differ() { diff <(echo "$1") <(echo "$2") || true; }

# "name@@VERSION" is a default version, "name@VERSION" a non-default one.
symbols="$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort)"
unversioned="$(echo "$symbols" | grep -v '@' || true)"
[ -z "$unversioned" ] || fail "functions exported without a version:" "$unversioned"
defaults="$(echo "$symbols" | grep '@@' | sort || true)"
olds="$(echo "$symbols" | grep -v '@@' | sort || true)"

# Declarations start in the first column: "type name(" or "type *name(";
# the old names are the inline functions of the VXI11_OLD_NAMES block.
old_block='/^#ifdef VXI11_OLD_NAMES/,/^#endif/'
declared="$(sed -E "${old_block}d" "$header" |
  grep -E '^[a-z_].*[ *][A-Za-z_][A-Za-z0-9_]*\(' |
  sed -E 's/^.*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*$/\1/' | sort -u)"
inline='^static inline [A-Za-z0-9_]+[ *]+([A-Za-z_][A-Za-z0-9_]*)\(.*$'
declared_old="$(sed -nE "${old_block}p" "$header" |
  sed -nE "s/$inline/\\1/p" | sort -u)"
[ -n "$declared_old" ] || fail "no old names found in $header"

# The version script's names, each with its node: "name@@NODE".
listed="$(sed -E 's|/\*.*\*/||; /\/\*/,/\*\//d' "$map" | awk '
  /^[A-Za-z0-9_.]+ *\{/ { node = $1; global = 0; next }
  /global:/ { global = 1; next }
  /local:/ { global = 0; next }
  global && /^ *[A-Za-z_][A-Za-z0-9_]* *;/ {
    gsub(/[ ;]/, ""); print $0 "@@" node }' | sort)"

default_names="$(echo "$defaults" | sed 's/@@.*//')"
old_names="$(echo "$olds" | sed 's/@.*//')"
[ "$default_names" = "$declared" ] ||
  fail "default exports differ from the functions of $header:" \
    "$(differ "$declared" "$default_names")"
[ "$old_names" = "$declared_old" ] ||
  fail "non-default exports differ from the old names of $header:" \
    "$(differ "$declared_old" "$old_names")"
[ -z "$(echo "$olds" | grep -v '@VXI11_1$' || true)" ] ||
  fail "old names exported at another version than VXI11_1:" \
    "$(echo "$olds" | grep -v '@VXI11_1$')"
# Every export at the node that lists it, every name listed exported.
exported="$(printf '%s\n' "$defaults" "${olds//@/@@}" | sort)"
[ "$exported" = "$listed" ] ||
  fail "exports differ from the nodes of $map (< listed, > exported):" \
    "$(differ "$listed" "$exported")"

others="$(nm -D --defined-only "$lib" | awk '$2 != "T" && $2 != "A"' || true)"
[ -z "$others" ] || fail "exports data or other symbols:" "$others"
echo "$(echo "$defaults" | wc -l) functions exported as declared, each the" \
  "default version of its node; $(echo "$olds" | wc -l) old names at VXI11_1" \
  "only"
