#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fleet demo against this build, as the README shows it: the alerting
# rules evaluated by a real Prometheus on what real node exporters serve of
# real scans. What it prints must be what README.md says it prints.
#   tests/monitoring/fleet-demo-test.sh BIN-DIR
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "the fleet demo needs root for its network namespaces: skipped"; exit 77; }
cd "$(dirname "$0")/../.."

# The README's block: from the command's line to the end of the block.
expected=$(awk '/^\$ scripts\/fleet-demo.sh$/ { on = 1; next } on && /^```$/ { exit } on' README.md)
[ -n "$expected" ] || { echo "README.md shows no run of scripts/fleet-demo.sh" >&2; exit 1; }

status=0
actual=$(PELLION_BIN=$1 scripts/fleet-demo.sh 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ "$actual" != "$expected" ]; then
    echo "scripts/fleet-demo.sh ended with status $status; what it printed against README.md:" >&2
    diff -u <(echo "$expected") <(echo "$actual") >&2 || true
    exit 1
fi
