#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives pellion-cli's bash completion as bash does (COMP_WORDS, COMP_CWORD,
# the function that `complete -p pellion-cli` names), with a stand-in
# pellion-cli on PATH that plays a scan and notes each time it runs:
#   tests/package/completion-test.sh COMPLETION-FILE
# Prints each case that failed and exits 1 if any did.
set -euo pipefail

completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A scan's JSON, as pellion-cli prints it: ids at the systems' level only.
mkdir "$work/bin"
cat >"$work/bin/pellion-cli" <<EOF
#!/bin/sh
echo "\$*" >>"$work/runs"
[ "\$*" = "scan --json" ] || exit 1
cat <<'JSON'
[
  {
    "id": "00A1B2C3",
    "name": "Rack A",
    "controllers": [{"slot": 0, "mac": "02:51:00:00:01:00"}]
  },
  {
    "id": "00A1B2D4",
    "name": "Archive"
  },
  {
    "id": "FFF00000",
    "name": ""
  }
]
JSON
EOF
chmod +x "$work/bin/pellion-cli"
touch "$work/password.txt" "$work/other.txt"
PATH=$work/bin:$PATH

# shellcheck source=/dev/null
source "$completion"
spec=$(complete -p pellion-cli)
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$spec")
[ -n "$function" ] || { echo "FAIL: no completion function registered: $spec" >&2; exit 1; }

# complete LINE: the words bash would offer for LINE, completed at its end
# (a trailing space starts a new, empty word), sorted on one line.
complete_line() {
    local -a COMP_WORDS COMPREPLY
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$function" pellion-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

passed=0 failed=0
# check NAME LINE WANTED SCANS: SCANS is how many scans the completion may run.
check() {
    rm -f "$work/runs"
    local got scans
    got=$(complete_line "$2")
    scans=$([ -f "$work/runs" ] && wc -l <"$work/runs" || echo 0)
    if [ "$got" = "$3" ] && [ "$scans" -eq "$4" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1: '$2' offered '$got' with $scans scan(s), want '$3' with $4" >&2
        failed=$((failed + 1))
    fi
}

check "every command" "pellion-cli " \
    "--help --version beacon login resolve scan set-ip set-name" 0
check "commands by prefix" "pellion-cli se" "set-ip set-name" 0
check "scan's options" "pellion-cli scan --" "--json --output --prometheus --verbose" 0
check "an option is not offered twice" "pellion-cli scan --verbose --" "--json --output --prometheus" 0
check "one format or the other" "pellion-cli scan --prometheus --" "--output --verbose" 0
check "an output file" "pellion-cli scan --json --output $work/pass" "$work/password.txt" 0
check "scan takes no id" "pellion-cli scan " "" 0
check "set-ip's options" "pellion-cli set-ip 00A1B2C3 --" \
    "--controller --dhcp --dns1 --dns2 --gateway --ip --mask --password-file" 0
check "--dhcp leaves out the addresses" "pellion-cli set-ip 00A1B2C3 --dhcp --" \
    "--controller --password-file" 0
check "an address leaves out --dhcp" "pellion-cli set-ip 00A1B2C3 --ip 10.0.0.2 --" \
    "--controller --dns1 --dns2 --gateway --mask --password-file" 0
check "a controller's slot" "pellion-cli set-ip 00A1B2C3 --controller " "0 1" 0
check "an address is the user's own" "pellion-cli set-ip 00A1B2C3 --mask " "" 0
check "resolve's either-or" "pellion-cli resolve 00A1B2C3 --" "--clone --keep-controller-settings" 0
check "resolve's choice made" "pellion-cli resolve 00A1B2C3 --clone --" "" 0
check "beacon has no options" "pellion-cli beacon --" "" 0
check "a password file" "pellion-cli login --password-file $work/pass" "$work/password.txt" 0
check "the ids a scan finds" "pellion-cli beacon " "00A1B2C3 00A1B2D4 FFF00000" 1
check "ids by prefix" "pellion-cli login 00A1B2" "00A1B2C3 00A1B2D4" 1
check "ids in the case being typed" "pellion-cli resolve 00a1b2c" "00a1b2c3" 1
check "an id after an option and its value" "pellion-cli login --password-file p.txt F" "FFF00000" 1
check "set-name's NAME is the user's own" "pellion-cli set-name 00A1B2C3 " "" 0
check "nothing after the id" "pellion-cli beacon 00A1B2C3 " "" 0
check "an unknown command" "pellion-cli frobnicate " "" 0

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
