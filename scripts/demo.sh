#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows Pellion at work without any storage hardware: vldp-sim plays a handful
# of varied systems (tools/demo-systems.json) in one private network
# namespace, Pellion runs in another, and a veth pair joins the two. Nothing
# is sent on this host's own networks. Everything is removed on exit.
#   scripts/demo.sh                 Pellion against the emulated systems
#   scripts/demo.sh COMMAND [ARG...] runs COMMAND there instead, e.g.
#                                   "scripts/demo.sh bash" for a shell in
#                                   which build/bin/pellion-cli finds them
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/netns.sh

bin=${PELLION_BIN:-build/bin}
config=${PELLION_DEMO_CONFIG:-tools/demo-systems.json}
# Named for this process, so that two demos can run side by side and a new
# one never removes a running one. Interface names hold at most 15 bytes:
# "pdemo" + a process id (at most 7 digits) + one letter.
ns_prefix=pellion-demo-
host_ns=$ns_prefix$$-host
sim_ns=$ns_prefix$$-sim
host_if=pdemo$$h
sim_if=pdemo$$s
log=$(mktemp -t pellion-demo-sim.XXXXXX.log)
sim_pid=""

cleanup() {
    if [ -n "$sim_pid" ]; then
        as_root kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
    as_root ip netns del "$host_ns" 2>/dev/null || true
    as_root ip netns del "$sim_ns" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

program=("$@")
[ ${#program[@]} -gt 0 ] || program=("$bin/Pellion")
needed=("$bin/KIVHelper" "$bin/vldp-sim")
[ $# -gt 0 ] || needed+=("$bin/Pellion")

for p in "${needed[@]}"; do
    [ -x "$p" ] || { echo "missing $p: run ./run.sh first" >&2; exit 1; }
done

remove_stale_namespaces "$ns_prefix"
add_segment "$host_ns" "$sim_ns" "$host_if" "$sim_if" 192.168.77.5/24

# Started directly, not through as_root: a function in the background is a
# subshell of its own, and killing that would leave the emulator running.
root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)
"${root[@]}" ip netns exec "$sim_ns" "$bin/vldp-sim" --interface "$sim_if" --config "$config" --log "$log" &
sim_pid=$!
echo "Emulated systems from $config; emulator log: $log"

# The program runs with the user's own rights; only KIVHelper holds the
# raw-socket capability (set by run.sh).
if [ "$(id -u)" -eq 0 ]; then
    ip netns exec "$host_ns" "${program[@]}"
else
    sudo ip netns exec "$host_ns" sudo -u "$(id -un)" \
        env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
        WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" \
        "${program[@]}"
fi
