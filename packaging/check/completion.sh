#!/usr/bin/env bash
# The bash completions under ROOT (an unpacked package tree), loaded as
# Debian's bash-completion loads them, offer each command's words:
#   completion.sh ROOT
set -uo pipefail
ROOT="$1"
DIR="$ROOT/usr/share/bash-completion/completions"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1

failed=0
# expect "LINE" WORD...: completing the last word of LINE offers each WORD.
expect() {
  local line="$1"
  shift
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  local program="${COMP_WORDS[0]}"
  # shellcheck disable=SC1090
  source "$DIR/$program" || { echo "completion: $program: cannot load"; failed=1; return; }
  local function
  function=$(complete -p "$program" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local want
  for want in "$@"; do
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$want"; then
      echo "completion: '$line' offers ${COMPREPLY[*]:-nothing}, not $want"
      failed=1
    fi
  done
}

expect "gateway-update-cli " update restore history close
expect "gateway-update-cli re" restore
expect "gateway-update-cli update --" --yes --web-pages --reboot-wait --record --json
expect "gateway-update-cli close --" --record --reason
expect "gateway-update-cli restore --rec" --record
expect "gateway-update-cli update --web-pages " yes no
expect "gateway-update-cli update " 192.168.0.254
expect "vxi11 " discover query write read stb clear trigger srq listeners
expect "vxi11 s" stb srq
expect "vxi11 --timeout 500 srq TCPIP::" TCPIP::192.168.0.254::gpib0,1::INSTR
expect "vxi11 listeners TCPIP::" TCPIP::192.168.0.254::gpib0::INSTR
expect "vxi11 --timeout 500 q" query
expect "vxi11 --" --timeout --lock --port --target --help --version
expect "vxi11 query TCPIP::" TCPIP::192.168.0.254::INSTR
[ $failed -eq 0 ] && echo "completion: every case offers its words"
exit $failed
