#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs fuzz targets for as long as asked, each from a working copy of its
# committed corpus, and prints what each reached: executions, coverage
# (libFuzzer's cov: and ft:), new inputs, and any finding.
#
#   bench/fuzz/fuzz.sh [-s SECONDS] [-b BUILD_DIR] [TARGET ...]
#
# TARGET is a corpus directory under tests/fuzz (vldp_reply, scan_frames,
# helper_requests, client_answers, model_address); every one when none is
# named. SECONDS is per target (default 60). BUILD_DIR must be configured with
# Clang and -DKIV_FUZZ=ON (default build-fuzz) and its fuzz_* targets built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=60
build=$root/build-fuzz

usage() { sed -n '2,11s/^# \{0,1\}//p' "$0"; }
while getopts "s:b:h" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        b) build=$(cd "$OPTARG" && pwd) ;;
        *) usage; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in "$root"/tests/fuzz/*/; do
        name=$(basename "$dir")
        [ -x "$build/bin/fuzz_$name" ] && targets+=("$name")
    done
fi
[ ${#targets[@]} -gt 0 ] || { echo "No fuzz targets in $build/bin: build with -DKIV_FUZZ=ON first." >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pellion-fuzz.XXXXXX")
found=0
printf '%-16s %8s %12s %8s %8s %6s  %s\n' target seconds executions cov ft new outcome
for target in "${targets[@]}"; do
    binary=$build/bin/fuzz_$target
    [ -x "$binary" ] || { echo "$target: no $binary" >&2; exit 1; }
    log=$work/$target.log
    start=$(date +%s)
    outcome=clean
    KIV_FUZZ_WORK=$work/$target "$root/tests/fuzz/run-fuzz.sh" "$binary" "$root/tests/fuzz/$target" \
        -max_total_time="$seconds" -artifact_prefix="$work/$target-" >"$log" 2>&1 || outcome="FINDING (see $log)"
    wall=$(($(date +%s) - start))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    [ "$outcome" = clean ] || found=1
    printf '%-16s %8s %12s %8s %8s %6s  %s\n' "$target" "$wall" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
        "${added:-?}" "$outcome"
done

cat <<EOT

Logs and working corpora: $work
To keep the inputs that reached new code, merge them into the committed
corpus (only those that add coverage are copied; look at them before
committing, and keep the corpus small):
  $build/bin/fuzz_TARGET -merge=1 $root/tests/fuzz/TARGET $work/TARGET
A finding's input is in $work/TARGET-crash-* (or leak-, timeout-, oom-);
replay it with: $build/bin/fuzz_TARGET FILE
EOT
exit $found
