#!/usr/bin/env bash
# Shows Pellion at work without any storage hardware: vldp-sim plays a handful
# of varied systems (tools/demo-systems.json) in one private network
# namespace, Pellion runs in another, and a veth pair joins the two. Nothing
# is sent on this host's own networks. Everything is removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

bin=${PELLION_BIN:-build/bin}
config=${PELLION_DEMO_CONFIG:-tools/demo-systems.json}
host_ns=pellion-demo-host
sim_ns=pellion-demo-sim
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

for p in "$bin/Pellion" "$bin/KIVHelper" "$bin/vldp-sim"; do
    [ -x "$p" ] || { echo "missing $p: run ./run.sh first" >&2; exit 1; }
done

cleanup  # leftovers of an earlier demo that was killed
as_root ip netns add "$host_ns"
as_root ip netns add "$sim_ns"
as_root ip link add pdemo-host netns "$host_ns" type veth peer name pdemo-sim netns "$sim_ns"
as_root ip -n "$host_ns" link set lo up
as_root ip -n "$host_ns" addr add 192.168.77.5/24 dev pdemo-host
as_root ip -n "$host_ns" link set pdemo-host up
as_root ip -n "$sim_ns" link set lo up
as_root ip -n "$sim_ns" link set pdemo-sim up

as_root ip netns exec "$sim_ns" "$bin/vldp-sim" --interface pdemo-sim --config "$config" --log "$log" &
sim_pid=$!
echo "Emulated systems from $config; emulator log: $log"

# Pellion runs with the user's own rights; only KIVHelper holds the
# raw-socket capability (set by run.sh).
if [ "$(id -u)" -eq 0 ]; then
    ip netns exec "$host_ns" "$bin/Pellion"
else
    sudo ip netns exec "$host_ns" sudo -u "$(id -un)" \
        env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
        WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" \
        "$bin/Pellion"
fi
