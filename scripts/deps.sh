# SPDX-License-Identifier: MIT
# Package lists and the installer both README commands share. Sourced, not run.
# shellcheck shell=bash disable=SC2034  # the lists are read by the scripts that source this

# What building and running Pellion needs.
RUN_PACKAGES="build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev nettle-dev nlohmann-json3-dev libmnl-dev
  libcap-dev libseccomp-dev iproute2 libcap2-bin zip"
# What the tests add: GoogleTest, a virtual display for the GUI tests, a way
# to take screenshots of it, a way to type into it, and Clang with its
# libFuzzer and sanitizer runtimes for the second build and the fuzz targets.
# promtool (in prometheus) checks the alerting rules in docs/prometheus, the
# node exporter serves what pellion-cli writes for it, and the fleet demo runs
# as a test too. A screen reader's view of the window is read over buses of
# the test's own (dbus-daemon, at-spi2-core's accessibility bus and registry)
# by Debian's /usr/bin/python3 through pyatspi; libatk-adaptor is GTK's side,
# and the reader's own test reads a small GTK program (gir1.2-gtk-3.0).
TEST_PACKAGES="googletest libgtest-dev libgmock-dev xvfb xauth x11-apps imagemagick xdotool
  clang libclang-rt-dev clang-format shellcheck prometheus prometheus-node-exporter curl jq
  dbus-daemon at-spi2-core libatk-adaptor python3-pyatspi gir1.2-atspi-2.0 gir1.2-gtk-3.0"
# What building the Debian package and checking it add.
PACKAGE_PACKAGES="debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream man-db systemd"
# What scripts/fleet-demo.sh adds: a Prometheus server and node exporters to
# run in its namespaces, and the client that asks the server and shows it.
FLEET_PACKAGES="prometheus prometheus-node-exporter curl jq"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only what is missing, so a second run costs nothing. What it
# installs starts no daemon, neither now nor at the next boot: a test machine
# needs promtool, not a Prometheus server or an exporter of its own listening
# on its networks.
install_packages() {
    local missing=() p before
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    before=$(installed_packages)
    as_root apt-get update -qq
    # invoke-rc.d asks /usr/sbin/policy-rc.d before it starts a service, and
    # 101 means "not now". A host that has one keeps its own. Ours is removed
    # however the install ends; the subshell's traps leave the caller's alone.
    (
        guard=""
        if [ ! -e /usr/sbin/policy-rc.d ]; then
            guard=/usr/sbin/policy-rc.d
            trap 'as_root rm -f "$guard"' EXIT
            trap 'exit 130' INT TERM HUP
            printf '#!/bin/sh\n# scripts/deps.sh is installing packages: no service starts.\nexit 101\n' |
                as_root tee "$guard" >/dev/null
            as_root chmod 0755 "$guard"
        fi
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    )
    # The packages' own scripts enable their services for the next boot,
    # those of the dependencies that came along too.
    # shellcheck disable=SC2046  # one package name a line
    disable_services $(comm -13 <(echo "$before") <(installed_packages))
}

installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

# disable_services PACKAGE...: the systemd units these packages ship that
# are enabled are no longer.
disable_services() {
    [ $# -gt 0 ] && command -v systemctl >/dev/null || return 0
    local unit
    for unit in $(dpkg-query -L "$@" 2>/dev/null |
        sed -n -E 's#^(/usr)?/lib/systemd/system/([^/@]+\.(service|socket|timer|path))$#\2#p' | sort -u); do
        if [ "$(systemctl is-enabled "$unit" 2>/dev/null)" = enabled ]; then
            echo "Disabling $unit: installed for the tests and demos, not to run by itself"
            as_root systemctl disable --quiet "$unit"
        fi
    done
}
