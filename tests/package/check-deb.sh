#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the pellion package without touching this host:
#   tests/package/check-deb.sh PELLION.deb        (as root)
# - its contents: exactly the files it should ship, with their owners and
#   modes, nothing set-user-ID;
# - the extracted files: one version in the package, pellion-cli, the manual
#   pages and the AppStream metainfo; the desktop entry and the metainfo, the
#   icons, the manual pages, the bash completion, the help book, the
#   copyright file; the scan's systemd units; lintian;
# - its maintainer scripts, run by dpkg itself in a throw-away copy of this
#   system (an overlay over / in a private mount namespace, so every write,
#   the group and the statoverride included, vanishes with it), with systemd
#   seeming to run: install, reinstall over an administrator's own
#   statoverride and enabled timer, purge, and an install where the file
#   system keeps no file capabilities;
# - the units as systemd reads them there: verified, their exposure rated,
#   neither enabled nor started by the package, gone after the purge; and the
#   scan service as systemd runs it there, in its sandbox, as PID 1 of private
#   namespaces with one link of their own.
# Prints what failed and exits 1 if anything did.
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect WHAT ACTUAL WANTED
expect() {
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

# The package's prefix is /usr; its programs live in a directory of their own.
programs=/usr/lib/pellion
helper=$programs/KIVHelper
app_id=com.quilex.pellion
icon_sizes="16 24 32 48 64 128 256"
units=/lib/systemd/system
scan_units="pellion-scan.service pellion-scan.timer"
# systemd-analyze security's scale runs from 0 (locked down) to 10.
max_exposure=3.0

# ------------------------------------------- inside the throw-away system --

# dpkg -i, with what the maintainer scripts print kept apart.
install_deb() {
    chroot "$root" dpkg -i /tmp/pellion.deb >"$work/stdout" 2>"$work/stderr" ||
        { fail "dpkg -i: $(cat "$work/stderr")"; return 1; }
}

# Owner, group, mode and capabilities of the helper, and who may run it.
expect_helper() {
    local context=$1 owner=$2 caps=$3
    expect "$context: helper owner and mode" "$(chroot "$root" stat -c '%U:%G %a' "$helper")" "$owner"
    expect "$context: helper capabilities" "$(chroot "$root" getcap "$helper" | awk '{print $2}')" "$caps"
    expect "$context: capabilities under $programs" \
        "$(chroot "$root" getcap -r "$programs" | awk '{print $1}')" "$([ -n "$caps" ] && echo "$helper")"
    expect "$context: set-user-ID or set-group-ID files" "$(find "$root$programs" -perm /6000)" ""
}

# Runs test -x on the helper as the user nobody with the given supplementary
# groups ("" for none); prints yes or no.
may_run_helper() {
    local groups=(--clear-groups)
    [ -n "$1" ] && groups=(--groups "$1")
    if chroot "$root" setpriv --reuid=nobody --regid=nogroup "${groups[@]}" test -x "$helper"; then
        echo yes
    else
        echo no
    fi
}

# Makes the maintainer scripts believe systemd runs (they test for
# /run/systemd/system) and records what they ask of it, one line per call of
# systemctl or deb-systemd-invoke, instead of doing it. The units are queried
# and enabled with the host's systemctl on the copy's files.
pretend_systemd() {
    mkdir -p "$root/run/systemd/system"
    local fake=$work/layer/fake-systemd
    cat >"$fake" <<'EOF'
#!/bin/sh
echo "${0##*/} $*" >>/run/systemd-requests
EOF
    chmod 0755 "$fake"
    mount --bind "$fake" "$root/usr/bin/systemctl"
    mount --bind "$fake" "$root/usr/bin/deb-systemd-invoke"
}

# What the maintainer scripts asked of the scan's units since the last call.
scan_requests() {
    grep pellion-scan "$root/run/systemd-requests" || true
    rm -f "$root/run/systemd-requests"
}

# The scan's units, their enablement links and deb-systemd-helper's state.
scan_unit_traces() {
    find "$root/etc/systemd" "$root/var/lib/systemd" -name 'pellion-scan.*' | sed "s:^$root::"
}

# systemctl is-enabled of each unit, space-separated.
scan_enablement() {
    local unit states=()
    for unit in $scan_units; do
        states+=("$(systemctl --root="$root" is-enabled "$unit" 2>&1 || true)")
    done
    echo "${states[*]}"
}

# systemd's own reading of the installed units: clean, and the service's
# exposure within the bound. Run in the copy, where the program and its
# manual page exist, and where the state systemd-analyze leaves in /run
# vanishes.
check_units_as_systemd_reads_them() {
    local paths=() unit out rating
    for unit in $scan_units; do paths+=("$units/$unit"); done
    out=$(chroot "$root" systemd-analyze verify "${paths[@]}" 2>&1) || fail "systemd-analyze verify: $out"
    expect "systemd-analyze verify" "$out" ""
    out=$(chroot "$root" systemd-analyze security --offline=true "$units/pellion-scan.service" 2>&1) ||
        fail "systemd-analyze security: $out"
    rating=$(sed -n 's/^.*Overall exposure level for pellion-scan\.service: \([0-9][0-9.]*\).*$/\1/p' <<<"$out")
    if [ -z "$rating" ]; then
        fail "systemd-analyze security gives no exposure level: $out"
    elif ! awk -v rating="$rating" -v most="$max_exposure" 'BEGIN { exit !(rating + 0 <= most + 0) }'; then
        fail "pellion-scan.service's exposure is $rating, more than $max_exposure: $(grep '✗' <<<"$out")"
    fi
}

# Runs pellion-scan.service once, as systemd runs it, with every setting of
# its sandbox in force; prints its exit status. systemd is PID 1 of private
# namespaces over the throw-away system (boot, below), in a control group of
# its own that goes with it. Its messages land in $work/systemd.log.
run_scan_service() {
    local hierarchy group status=0
    hierarchy=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
    [ -n "$hierarchy" ] || { echo "no cgroup2 hierarchy"; return 0; }
    group=$hierarchy/pellion-check-$$
    mkdir "$group"
    # systemd in a container logs to its console: the terminal script(1)
    # gives it, recorded.
    local command
    command=$(printf '%q ' timeout 60 unshare --net --pid --fork --kill-child --mount --uts --ipc --cgroup \
        --propagation private -- "$0" --boot "$root")
    (
        echo "$BASHPID" >"$group/cgroup.procs"
        exec script --quiet --return --command "$command" "$work/systemd.log"
    ) >/dev/null 2>&1 || status=$?
    # The last processes leave the group a moment after systemd has ended.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        find "$group" -depth -type d -exec rmdir {} + 2>/dev/null && break
        sleep 0.2
    done
    echo "$status"
}

# The scan as the timer would start it: without the node exporter's directory
# it ends, as pellion-cli does, naming it; with it, the helper probes the one
# link there is (its far end counts the frames) and the metrics arrive,
# readable by the exporter's user.
check_scan_under_systemd() {
    local exporter=/var/lib/prometheus/node-exporter status probes
    local document=$root$exporter/pellion.prom log=$root/var/log/pellion-scan
    rm -rf "${root:?}$exporter" "$log".*
    status=$(run_scan_service)
    expect "scan service without $exporter: status" "$status" 1
    grep -q "the directory $exporter does not exist" "$log.err" 2>/dev/null ||
        fail "scan service without $exporter: '$(cat "$log.err" 2>&1)'; systemd: $(tail -n 20 "$work/systemd.log")"
    expect "scan service without $exporter: lines on standard error" "$(wc -l <"$log.err" 2>&1)" 1

    mkdir -p "$root${exporter%/*}"
    mkdir -m 0755 "$root$exporter"
    rm -f "$log".*
    status=$(run_scan_service)
    [ "$status" = 0 ] ||
        fail "scan service: status $status: '$(cat "$log.err" 2>&1)'; systemd: $(tail -n 20 "$work/systemd.log")"
    # No system answers here, so pellion-cli explains which links it searched.
    grep -q "pellion0: searched" "$log.err" 2>/dev/null ||
        fail "scan service: pellion0 was not searched: '$(cat "$log.err" 2>&1)'"
    probes=$(cat "$log.probes" 2>/dev/null || true)
    [ "${probes:-0}" -gt 0 ] || fail "scan service: no frame crossed the link (received: '$probes')"
    expect "scan service: the metrics file's owner and mode" "$(stat -c '%U:%G %a' "$document" 2>&1)" "root:root 644"
    grep -qx "pellion_scan_success 1" "$document" 2>/dev/null ||
        fail "scan service: the scan failed: $(cat "$document" 2>&1)"
}

# PID 1 of the namespaces run_scan_service makes: one link a scan searches
# (up, a carrier, an IPv4 address), then systemd over the throw-away system,
# which starts pellion-scan.service alone and ends with it.
boot() {
    local root=$1 wants node
    ip link set lo up
    ip link add pellion0 type veth peer name pellion1
    # Without IPv6 only the scan's frames cross the link.
    for node in pellion0 pellion1; do
        echo 1 >"/proc/sys/net/ipv6/conf/$node/disable_ipv6" 2>/dev/null || true
    done
    ip addr add 10.11.12.1/24 dev pellion0
    ip link set pellion0 up
    ip link set pellion1 up

    # Nothing but the scan: no generators, no unit the targets want. The
    # drop-in only ends systemd with the scan and keeps what it prints; the
    # count of frames is taken outside the sandbox ("+").
    mount -t tmpfs tmpfs "$root/etc/systemd/system"
    mount -t tmpfs tmpfs "$root/lib/systemd/system-generators"
    for wants in "$root"/lib/systemd/system/*.wants "$root"/lib/systemd/system/*.requires; do
        [ -d "$wants" ] && mount -t tmpfs tmpfs "$wants"
    done
    mkdir "$root/etc/systemd/system/pellion-scan.service.d"
    cat >"$root/etc/systemd/system/pellion-scan.service.d/check.conf" <<'EOF'
[Unit]
SuccessAction=exit
FailureAction=exit
[Service]
StandardOutput=append:/var/log/pellion-scan.out
StandardError=append:/var/log/pellion-scan.err
ExecStopPost=+/bin/sh -c 'cat /sys/class/net/pellion1/statistics/rx_packets >/var/log/pellion-scan.probes'
EOF

    # A /dev, /proc, /sys, /run and /tmp of its own, instead of the host's
    # the throw-away system shares; the kernel's settings and /sys read only.
    umount -R "$root/dev" "$root/proc"
    mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount --bind "/dev/$node" "$root/dev/$node"
    done
    touch "$root/dev/console"
    mount --bind "$(tty)" "$root/dev/console"
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t proc proc "$root/proc"
    mount --bind "$root/proc/sys" "$root/proc/sys"
    mount -o remount,bind,ro "$root/proc/sys"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t cgroup2 cgroup2 "$root/sys/fs/cgroup"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env container=pellion-check SYSTEMD_COLORS=0 /lib/systemd/systemd --system \
        --unit=pellion-scan.service --log-target=console --show-status=no
}

inside() {
    root=$work/layer/root
    mount -t tmpfs tmpfs "$work/layer"
    mkdir "$work/layer/upper" "$work/layer/scratch" "$root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/scratch" "$root"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    cp "$deb" "$root/tmp/pellion.deb"
    pretend_systemd

    # A fresh install.
    install_deb || return 0
    expect "install: warnings" "$(cat "$work/stderr")" ""
    grep -q "adduser USER pellion" "$work/stdout" || fail "install: postinst does not say how to join: $(cat "$work/stdout")"
    local gid
    gid=$(chroot "$root" getent group pellion | cut -d: -f3)
    if [ -z "$gid" ] || [ "$gid" -ge 1000 ]; then
        fail "install: group pellion is not a system group (gid '$gid')"
    fi
    expect_helper install "root:pellion 750" cap_net_raw=ep
    expect "install: statoverride" "$(chroot "$root" dpkg-statoverride --list "$helper")" "root pellion 750 $helper"
    expect "install: program's mode" "$(chroot "$root" stat -c '%U:%G %a' "$programs/Pellion")" "root:root 755"
    expect "install: /usr/bin/pellion" "$(chroot "$root" readlink -f /usr/bin/pellion)" "$programs/Pellion"
    expect "install: /usr/bin/pellion-cli" "$(chroot "$root" readlink -f /usr/bin/pellion-cli)" \
        "$programs/pellion-cli"
    # Through the link, pellion-cli finds the helper and tells an outsider
    # how to join, without touching any network.
    local cli_status=0
    chroot "$root" setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/pellion-cli scan \
        >"$work/cli.out" 2>"$work/cli.err" || cli_status=$?
    expect "install: pellion-cli scan outside the group, status" "$cli_status" 4
    grep -q "adduser" "$work/cli.err" || fail "install: pellion-cli does not say how to join: $(cat "$work/cli.err")"
    expect "install: a user outside the group may run the helper" "$(may_run_helper "")" no
    expect "install: a member of the group may run the helper" "$(may_run_helper pellion)" yes

    # The administrator opts in to the scan; the package neither enables nor
    # starts it.
    expect "install: requests for the scan's units" "$(scan_requests)" ""
    # deb-systemd-helper's note of what to remove on purge is no link.
    expect "install: the scan's enablement links" \
        "$(scan_unit_traces | grep -v -e "^$units/" -e '\.dsh-also$' || true)" ""
    expect "install: systemctl is-enabled $scan_units" "$(scan_enablement)" "static disabled"
    check_units_as_systemd_reads_them
    check_scan_under_systemd

    # An administrator gives the helper to another group and enables the
    # scan; a reinstall (as an upgrade would) keeps both and gives the new
    # file its capability again. The timer is never stopped for the upgrade,
    # and is restarted after it only if it runs.
    chroot "$root" dpkg-statoverride --remove "$helper"
    chroot "$root" dpkg-statoverride --update --add root adm 0710 "$helper"
    systemctl --root="$root" --quiet enable pellion-scan.timer
    install_deb || return 0
    expect_helper reinstall "root:adm 710" cap_net_raw=ep
    expect "reinstall: the member of pellion may run the helper" "$(may_run_helper pellion)" no
    expect "reinstall: a member of adm may run the helper" "$(may_run_helper adm)" yes
    expect "reinstall: systemctl is-enabled $scan_units" "$(scan_enablement)" "static enabled"
    expect "reinstall: requests for the scan's units" "$(scan_requests)" \
        "deb-systemd-invoke try-restart pellion-scan.service pellion-scan.timer"

    # Purge leaves nothing it installed, nor the statoverride, nor the
    # administrator's enablement of the scan, which it stops first; the group
    # stays.
    chroot "$root" dpkg --purge pellion >"$work/stdout" 2>&1 || fail "purge: $(cat "$work/stdout")"
    expect "purge: requests for the scan's units" "$(scan_requests)" \
        "deb-systemd-invoke stop pellion-scan.timer pellion-scan.service"
    expect "purge: the scan's units, links and state left" "$(scan_unit_traces)" ""
    local left
    left=$(cd "$root" && for f in "${shipped[@]}" "${programs#/}" usr/share/doc/pellion; do
        if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
    done)
    expect "purge: files left" "$left" ""
    expect "purge: statoverride left" "$(chroot "$root" dpkg-statoverride --list "$helper" || true)" ""
    chroot "$root" getent group pellion >/dev/null || fail "purge: the group pellion was removed"

    # A file system without extended attributes: the helper is installed
    # without the right, one line says so, and nothing falls back to setuid.
    mkdir "$root$programs"
    mount -t ramfs ramfs "$root$programs"
    install_deb || return 0
    expect "no xattrs: lines on standard error" "$(wc -l <"$work/stderr")" 1
    grep -q "cap_net_raw" "$work/stderr" || fail "no xattrs: the message does not name the capability: $(cat "$work/stderr")"
    expect_helper "no xattrs" "root:pellion 750" ""
}

if [ "${1:-}" = --boot ]; then
    boot "$2"
fi
if [ "${1:-}" = --inside ]; then
    deb=$2 work=$3
    shift 3
    shipped=("$@")
    inside
    exit $((failures > 0))
fi

# ------------------------------------------------------------ on the host --

deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "check-deb.sh needs root (for its private mount namespace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file and link the package ships, with owner and mode (directories
# aside): anything missing, extra, set-user-ID or not root's shows here.
expected="-rwxr-xr-x root/root .$programs/Pellion
-rwxr-xr-x root/root .$programs/KIVHelper
-rw-r--r-- root/root .$programs/Pellion.htb
lrwxrwxrwx root/root ./usr/bin/pellion -> ..${programs#/usr}/Pellion
-rwxr-xr-x root/root .$programs/pellion-cli
lrwxrwxrwx root/root ./usr/bin/pellion-cli -> ..${programs#/usr}/pellion-cli
-rw-r--r-- root/root ./usr/share/man/man1/pellion-cli.1.gz
-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop
-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml
-rw-r--r-- root/root ./usr/share/bash-completion/completions/pellion-cli
-rw-r--r-- root/root ./usr/share/man/man1/pellion.1.gz
-rw-r--r-- root/root ./usr/share/doc/pellion/copyright
-rw-r--r-- root/root ./usr/share/doc/pellion/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/pellion/examples/pellion-rules.yml
-rw-r--r-- root/root .$units/pellion-scan.service
-rw-r--r-- root/root .$units/pellion-scan.timer"
for size in $icon_sizes; do
    expected+=$'\n'"-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/pellion.png"
done
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ')
expect "contents" "$(sort <<<"$contents")" "$(sort <<<"$expected")"
mapfile -t shipped < <(awk '{ print substr($3, 3) }' <<<"$expected")

expect "package name" "$(dpkg-deb -f "$deb" Package)" pellion
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libcap2-bin adduser; do
    grep -qw "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# One version: the package's is the one pellion-cli, the manual pages and the
# AppStream release give.
version=$(dpkg-deb -f "$deb" Version)
expect "pellion-cli --version" "$("$tree$programs/pellion-cli" --version 2>&1)" "pellion-cli $version"

desktop=$tree/usr/share/applications/$app_id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
expect "desktop entry's Exec" "$(sed -n 's/^Exec=//p' "$desktop")" pellion
expect "desktop entry's Icon" "$(sed -n 's/^Icon=//p' "$desktop")" pellion

# Software centres find the program by the metainfo's id, the desktop file's
# name; not even a hint from the validator is let through.
metainfo=$tree/usr/share/metainfo/$app_id.metainfo.xml
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -q '^[EWI]: ' <<<"$out"; then
    fail "appstreamcli validate: $out"
fi
expect "metainfo id" "$(sed -n 's:^ *<id>\(.*\)</id>$:\1:p' "$metainfo")" "$app_id"
expect "metainfo launchable" "$(sed -n 's:^ *<launchable type="desktop-id">\(.*\)</launchable>$:\1:p' "$metainfo")" \
    "$app_id.desktop"
expect "metainfo release" "$(sed -n 's:^ *<release version="\([^"]*\)".*:\1:p' "$metainfo")" "$version"

out=$("$(dirname "$(realpath "$0")")/completion-test.sh" "$tree/usr/share/bash-completion/completions/pellion-cli" 2>&1) ||
    fail "bash completion: $out"

for size in $icon_sizes; do
    png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/pellion.png
    # The PNG signature, then IHDR's width and height as big-endian u32.
    expect "icon ${size}x${size}" "$(od -An -tx1 -N24 "$png" | tr -d ' \n')" \
        "89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$size" "$size")"
done

for page in pellion pellion-cli; do
    man_errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/man.txt")
    expect "$page man page warnings" "$man_errors" ""
    grep -q "adduser USER pellion" "$work/man.txt" || fail "the $page man page does not say how to join the group"
    grep -q "^NAME" "$work/man.txt" || fail "the $page man page has no NAME section"
    grep -q "Pellion $version" "$work/man.txt" || fail "the $page man page does not give the version $version"
done
grep -q "^EXIT STATUS" "$work/man.txt" || fail "the pellion-cli man page has no EXIT STATUS section"
grep -q "sudo systemctl enable --now pellion-scan.timer" "$work/man.txt" ||
    fail "the pellion-cli man page does not say how to enable the scan's timer"

# The scan writes its file in the one directory its sandbox leaves writable.
service=$tree$units/pellion-scan.service
output=$(sed -n 's/^ExecStart=.* --output \([^ ]*\).*$/\1/p' "$service")
expect "the scan's output directory is the writable one" "$(sed -n 's/^ReadWritePaths=-\{0,1\}//p' "$service")" \
    "$(dirname "$output")"

python3 -m zipfile -l "$tree$programs/Pellion.htb" | grep '\.hhp ' >/dev/null ||
    fail "Pellion.htb is not a help book with a project file"
expect "copyright format" "$(head -n 1 "$tree/usr/share/doc/pellion/copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

# It runs as root here only because the rest of this script must.
lintian_status=0
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
lintian_out=$(grep -v "running with root privileges" <<<"$lintian_out" || true)
if [ "$lintian_status" -ne 0 ]; then
    fail "lintian (status $lintian_status): $lintian_out"
elif [ -n "$lintian_out" ]; then
    printf 'lintian, no errors:\n%s\n' "$lintian_out"
fi

mkdir "$work/layer"
unshare --mount --propagation private -- "$0" --inside "$deb" "$work" "${shipped[@]}" || failures=$((failures + 1))

if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: all passed"
