# SPDX-License-Identifier: MIT
# Network namespaces for the demos. Sourced after scripts/deps.sh (as_root),
# not run. A demo names its namespaces PREFIX<its process id>-..., so that
# two demos run side by side and a new one never removes a running one's.
# shellcheck shell=bash

# remove_stale_namespaces PREFIX: the leftovers of demos that were killed,
# namespaces named PREFIX<pid>-... whose demo process is gone, and whatever
# still runs in them. Those of a demo still running are left alone.
remove_stale_namespaces() {
    local prefix=$1 ns pid pids
    for ns in $(as_root ip netns list | awk '{print $1}'); do
        case $ns in "$prefix"*) ;; *) continue ;; esac
        pid=${ns#"$prefix"}
        pid=${pid%%-*}
        case $pid in '' | *[!0-9]*) continue ;; esac
        [ -d "/proc/$pid" ] && continue
        pids=$(as_root ip netns pids "$ns" 2>/dev/null || true)
        # shellcheck disable=SC2086  # one process id a line
        [ -z "$pids" ] || as_root kill $pids 2>/dev/null || true
        as_root ip netns del "$ns" 2>/dev/null || true
    done
}

# add_segment HOST_NS SIM_NS HOST_IF SIM_IF ADDRESS/PREFIX: an Ethernet
# segment of its own: a host namespace and an emulator namespace joined by a
# veth pair, the host's end addressed (a scan searches only a link with an
# IPv4 address), both ends and both loopbacks up.
add_segment() {
    local host_ns=$1 sim_ns=$2 host_if=$3 sim_if=$4 address=$5
    as_root ip netns add "$host_ns"
    as_root ip netns add "$sim_ns"
    as_root ip link add "$host_if" netns "$host_ns" type veth peer name "$sim_if" netns "$sim_ns"
    as_root ip -n "$host_ns" link set lo up
    as_root ip -n "$host_ns" addr add "$address" dev "$host_if"
    as_root ip -n "$host_ns" link set "$host_if" up
    as_root ip -n "$sim_ns" link set lo up
    as_root ip -n "$sim_ns" link set "$sim_if" up
}
