#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one fuzz target from its committed corpus without growing it: the
# fuzzer works on a copy. Extra arguments go to libFuzzer (-runs=N,
# -max_total_time=S, ...).
#
#   run-fuzz.sh TARGET CORPUS_DIR [libFuzzer options...]
#
# With KIV_FUZZ_WORK set, the copy is made there and kept, so that new inputs
# can be merged back afterwards (see docs/HARDENING.md).
set -euo pipefail
target=$1
corpus=$2
shift 2

if [ -n "${KIV_FUZZ_WORK:-}" ]; then
    work=$KIV_FUZZ_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cp -- "$corpus"/* "$work"/

# Room for what each reader takes: one frame; many frames; several requests
# and records; a line of text.
case "$(basename "$target")" in
    fuzz_vldp_reply) max_len=1600 ;;
    fuzz_model_address) max_len=128 ;;
    *) max_len=8192 ;;
esac

# The helpers' traces go to standard error by the thousand; libFuzzer keeps
# its own report and the sanitizers' on a copy of it.
"$target" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 "$@" "$work"
