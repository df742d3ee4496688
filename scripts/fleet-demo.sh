#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Monitoring many segments, shown on this host alone. Two segment hosts, each
# a network namespace joined by a veth pair to an emulator of its own
# (vldp-sim playing tools/fleet-segment-a.json and tools/fleet-segment-b.json;
# a system of segment a is in alarm), scan as pellion-scan.timer would, every
# few seconds here: pellion-cli scan --prometheus --output DIR/pellion.prom.
# A third namespace, the monitor, holds one node exporter per segment host,
# serving that host's directory through the textfile collector, and a
# Prometheus server that scrapes both and evaluates
# docs/prometheus/pellion-rules.yml; all of them listen on the monitor's own
# loopback, nothing on this host's networks. The demo prints what Prometheus
# answers: every system of both segments, and the alert for the one in alarm.
# Everything is removed on exit.
#   scripts/fleet-demo.sh
# PELLION_BIN names the directory of pellion-cli, KIVHelper and vldp-sim
# (default build/bin, which ./run.sh builds). Needs root, or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
# The exporters and the server run as nobody and read what this script writes.
umask 022
. scripts/deps.sh
. scripts/netns.sh

bin=${PELLION_BIN:-build/bin}
segments=(a b)
# The timer scans once a minute; here the scans come quicker, and so do the
# scrapes and the rule evaluations, so that the alert, one minute in error,
# fires within two.
scan_every=10
# Named for this process, as scripts/demo.sh names its own. Interface names
# hold at most 15 bytes: "pflt" + a process id (at most 7 digits) + two.
ns_prefix=pellion-fleet-
monitor_ns=$ns_prefix$$-monitor
work=""
pids=()

cleanup() {
    local pid ns
    for pid in "${pids[@]}"; do
        as_root kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
    for ns in "$monitor_ns" "${segments[@]/#/$ns_prefix$$-host-}" "${segments[@]/#/$ns_prefix$$-sim-}"; do
        as_root ip netns del "$ns" 2>/dev/null || true
    done
    # The exporters' and the server's files belong to nobody.
    [ -z "$work" ] || as_root rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

for p in pellion-cli KIVHelper vldp-sim; do
    [ -x "$bin/$p" ] || { echo "missing $bin/$p: run ./run.sh first" >&2; exit 1; }
done
# shellcheck disable=SC2086
install_packages $FLEET_PACKAGES

# Started directly, not through as_root: a function in the background is a
# subshell of its own, and killing that would leave the program running.
root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)
# in_background NAMESPACE COMMAND...: COMMAND runs there until the demo ends.
in_background() {
    local ns=$1
    shift
    "${root[@]}" ip netns exec "$ns" "$@" &
    pids+=($!)
}
# The exporters and the server need no privilege of any kind.
unprivileged=(setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs)

remove_stale_namespaces "$ns_prefix"
# The files of a killed demo go with its namespaces; the process id in the
# name tells whose they were.
for dir in "${TMPDIR:-/tmp}"/pellion-fleet-*; do
    pid=${dir##*/pellion-fleet-}
    pid=${pid%%.*}
    case $pid in '' | *[!0-9]*) continue ;; esac
    [ -d "/proc/$pid" ] || as_root rm -rf "$dir"
done
work=$(mktemp -d -t "pellion-fleet-$$.XXXXXX")
chmod 0755 "$work"
mkdir -m 0755 "$work/prometheus"
as_root chown nobody:nogroup "$work/prometheus"
cp docs/prometheus/pellion-rules.yml "$work/"

# Each segment host's node exporter is a target of its own, labelled with the
# host's name as a real one would be.
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 5s
  evaluation_interval: 5s
rule_files:
  - $work/pellion-rules.yml
scrape_configs:
  - job_name: node
    static_configs:
EOF

as_root ip netns add "$monitor_ns"
as_root ip -n "$monitor_ns" link set lo up
port=9100
subnet=77
for s in "${segments[@]}"; do
    port=$((port + 1))
    add_segment "$ns_prefix$$-host-$s" "$ns_prefix$$-sim-$s" "pflt$$${s}h" "pflt$$${s}s" "192.168.$subnet.5/24"
    subnet=$((subnet + 1))
    in_background "$ns_prefix$$-sim-$s" "$bin/vldp-sim" --interface "pflt$$${s}s" \
        --config "tools/fleet-segment-$s.json" --log "$work/vldp-sim-$s.log"
    mkdir -m 0755 "$work/host-$s"
    in_background "$monitor_ns" "${unprivileged[@]}" prometheus-node-exporter \
        --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$work/host-$s" >"$work/node-exporter-$s.log" 2>&1
    cat >>"$work/prometheus.yml" <<EOF
      - targets: ["127.0.0.1:$port"]
        labels: {instance: "host-$s"}
EOF
done
in_background "$monitor_ns" "${unprivileged[@]}" prometheus --config.file="$work/prometheus.yml" \
    --storage.tsdb.path="$work/prometheus" --web.listen-address=127.0.0.1:9090 >"$work/prometheus.log" 2>&1

# scan_segments: one scan on each segment host, as the timer runs it there.
scan_segments() {
    local s
    for s in "${segments[@]}"; do
        as_root ip netns exec "$ns_prefix$$-host-$s" "$bin/pellion-cli" scan --prometheus \
            --output "$work/host-$s/pellion.prom" 2>>"$work/pellion-cli-$s.log" || {
            echo "pellion-cli failed on host-$s:" >&2
            tail -n 20 "$work/pellion-cli-$s.log" >&2
            return 1
        }
    done
}

# ask QUERY: the server's answer, the JSON of its HTTP API.
ask() {
    as_root ip netns exec "$monitor_ns" curl -sf --get --data-urlencode "query=$1" \
        http://127.0.0.1:9090/api/v1/query
}

systems_query='pellion_system_info * on (instance, job, system_id, mac) group_left pellion_system_status_level'
alerts_query='ALERTS{alertstate="firing"}'
echo "Segment hosts host-a and host-b scan every $scan_every s; Prometheus scrapes and evaluates every 5 s."
echo "Waiting for the error alert, which fires after a minute in error..."
deadline=$((SECONDS + 180))
firing=""
until [ -n "$firing" ]; do
    if [ $SECONDS -ge $deadline ]; then
        echo "No alert fired within 3 minutes; the server's log is:" >&2
        tail -n 20 "$work/prometheus.log" >&2
        exit 1
    fi
    scan_segments
    sleep "$scan_every"
    firing=$(ask "$alerts_query" | jq -r '.data.result[] | select(.metric.alertname == "PellionSystemError")' || true)
done

# A table with padded columns; jq has no printf.
# shellcheck disable=SC2016  # jq's variables
table='def pad($n): tostring | if length < $n then . + " " * ($n - length) else . end;'
echo
echo "\$ PromQL: $systems_query"
ask "$systems_query" | jq -r "$table"'
    ["HOST", "NAME", "ID", "MAC", "STATUS", "LEVEL"],
    (.data.result | sort_by(.metric.instance, .metric.name)[]
     | [.metric.instance, .metric.name, .metric.system_id // "", .metric.mac, .metric.status, .value[1]])
    | "\(.[0] | pad(8))\(.[1] | pad(10))\(.[2] | pad(10))\(.[3] | pad(19))\(.[4] | pad(17))\(.[5])"'
echo
echo "\$ PromQL: $alerts_query"
ask "$alerts_query" | jq -r "$table"'
    ["ALERT", "SEVERITY", "HOST", "NAME", "ID", "MAC"],
    (.data.result | sort_by(.metric.alertname, .metric.instance, .metric.name)[]
     | [.metric.alertname, .metric.severity, .metric.instance, .metric.name, .metric.system_id // "", .metric.mac])
    | "\(.[0] | pad(20))\(.[1] | pad(10))\(.[2] | pad(8))\(.[3] | pad(10))\(.[4] | pad(10))\(.[5])"'
echo
echo "What the alert says (/api/v1/alerts):"
as_root ip netns exec "$monitor_ns" curl -sf http://127.0.0.1:9090/api/v1/alerts |
    jq -r '.data.alerts[] | select(.state == "firing")
        | "  \(.labels.alertname): \(.annotations.summary)\n    \(.annotations.description)"'
