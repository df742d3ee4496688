#!/usr/bin/env bash
# Sets up this machine for the tests, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

# shellcheck disable=SC2086
install_packages $RUN_PACKAGES $TEST_PACKAGES $PACKAGE_PACKAGES

# One shape for the C++ files and clean scripts, checked before anything builds.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
clang-format --dry-run --Werror "${sources[@]}"
shellcheck -x run.sh test.sh .ci/run scripts/*.sh bench/fuzz/*.sh tests/fuzz/*.sh tests/package/*.sh

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"

# The GUI tests type and click: they always get a display of their own, never
# the caller's desktop. Xvfb picks a free display number itself and writes it
# once it accepts connections; it is stopped however this script ends.
xvfb_pid=""
xvfb_number=$(mktemp)
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$xvfb_number"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$xvfb_number" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$xvfb_number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
display=$(head -n 1 "$xvfb_number")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# Nothing may reach the caller's session: no Wayland, no X cookie of theirs.
unset WAYLAND_DISPLAY XAUTHORITY
export GDK_BACKEND=x11

# Leak checks stay on everywhere; the suppressions name only what the toolkit
# and the libraries under it allocate once and keep until the process ends.
# CTest gives every test the same suppressions.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-test --output-on-failure -V --timeout 600

# The second compiler: Clang, warnings as errors, over all the code; every
# library instrumented for the fuzz targets, which then each run a fixed
# number of inputs from their committed corpus (bench/fuzz runs them longer).
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKIV_FUZZ=ON -DKIV_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j"$jobs" --timeout 600

# ---- The Debian package ----------------------------------------------------
# Built from a clean copy of this tree (Release, no tests: they ran above),
# then checked without touching this host: contents, desktop entry, manual
# page, lintian, and the maintainer scripts run by dpkg in a throw-away copy
# of this system, which needs root.
deb=$(tests/package/build-deb.sh build-package | tail -n 1)
if [ "$(id -u)" -eq 0 ]; then
    tests/package/check-deb.sh "$deb"
else
    echo "Package built ($deb); its install check needs root and was skipped."
fi
