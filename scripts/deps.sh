# SPDX-License-Identifier: MIT
# Package lists and the installer both README commands share. Sourced, not run.
# shellcheck shell=bash disable=SC2034  # the lists are read by the scripts that source this

# What building and running Pellion needs.
RUN_PACKAGES="build-essential cmake pkg-config libwxgtk3.2-dev nettle-dev nlohmann-json3-dev libmnl-dev
  iproute2 libcap2-bin zip"
# What the tests add: GoogleTest, a virtual display for the GUI tests, a way
# to take screenshots of it, a way to type into it, and Clang with its
# libFuzzer and sanitizer runtimes for the second build and the fuzz targets.
TEST_PACKAGES="googletest libgtest-dev libgmock-dev xvfb xauth x11-apps imagemagick xdotool
  clang libclang-rt-dev clang-format shellcheck"
# What building the Debian package and checking it add.
PACKAGE_PACKAGES="debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream man-db"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only what is missing, so a second run costs nothing.
install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
