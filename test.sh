#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up this machine for the tests, then builds each configuration once,
# warnings as errors, and runs the tests it has:
#   build-test     GCC with AddressSanitizer and UndefinedBehaviorSanitizer,
#                  the desktop program included: every test but the fuzz
#                  targets, side by side; those that must not share the
#                  display or the machine say so to CTest (tests/CMakeLists.txt)
#   build-nogui    GCC without the desktop program (-DKIV_BUILD_GUI=OFF): the
#                  unit tests, the shared rules' among them
#   build-fuzz     Clang over all the code, the code under the fuzz targets
#                  instrumented: each target runs a fixed number of inputs
#                  from its corpus (bench/fuzz runs them longer)
#   build-package  the Debian package from a clean copy, then its checks, and
#                  its (Release) KIVHelper through the namespace tests of its
#                  confinement, a scan and every command
# build-test's tests mostly wait, on timers, links and the display: the other
# three configurations are built meanwhile, one after the other at the lowest
# priority, and tested once build-test's tests are done. Only failures show
# their output; the end lists each run's result and each phase's time.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

logs="build-logs"
phases=()
results=()
failures=()
tests_run=0
tests_failed=0
phase=""
phase_began=0
xvfb_pid=""
xvfb_number=""
background_pid=""

# begin NAME / end: one phase of the run and its time.
begin() {
    phase=$1
    phase_began=$SECONDS
    echo "==> $phase"
}
end() {
    phases+=("$(printf '%5d s  %s' $((SECONDS - phase_began)) "$phase")")
    phase=""
}

# The summary is printed however the script ends; Xvfb and the background
# builds end with it.
finish() {
    local status=$?
    [ -n "$phase" ] && phases+=("$(printf '%5d s  %s (failed)' $((SECONDS - phase_began)) "$phase")")
    if [ -n "$background_pid" ]; then
        kill -- "-$background_pid" 2>/dev/null || true
        wait "$background_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_number" ] && rm -f "$xvfb_number"
    echo
    echo "---- Summary ----"
    [ ${#results[@]} -eq 0 ] || printf '%s\n' "${results[@]}"
    [ ${#failures[@]} -eq 0 ] || printf 'FAILED: %s\n' "${failures[@]}"
    printf '%s\n' "${phases[@]}"
    printf '%5d s  %s\n' "$SECONDS" "in all"
    [ "$tests_run" -eq 0 ] || echo "tests: $((tests_run - tests_failed)) passed, $tests_failed failed"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

begin "packages"
# shellcheck disable=SC2086
install_packages $RUN_PACKAGES $TEST_PACKAGES $PACKAGE_PACKAGES
end

# One shape for the C++ files and clean scripts, checked before anything builds.
begin "format and scripts"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
clang-format --dry-run --Werror "${sources[@]}"
shellcheck -x run.sh test.sh .ci/run scripts/*.sh bench/fuzz/*.sh tests/fuzz/*.sh tests/package/*.sh tests/monitoring/*.sh \
    cli/pellion-cli.bash-completion
end

jobs=$(nproc)
mkdir -p "$logs"

# Leak checks stay on everywhere; the suppressions name only what the toolkit
# and the libraries under it allocate once and keep until the process ends.
# CTest gives every test, and each build the listing of its tests, the same
# suppressions.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

begin "build-test: GCC, sanitizers, desktop program"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
end

# The other configurations. Their build commands are chained with && since
# they run where a failure does not stop the script by itself.
build_nogui() {
    cmake -S . -B build-nogui -DCMAKE_BUILD_TYPE=Debug -DKIV_BUILD_GUI=OFF -DKIV_WERROR=ON >/dev/null &&
        cmake --build build-nogui -j"$jobs"
}
build_fuzz() {
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKIV_FUZZ=ON -DKIV_WERROR=ON >/dev/null &&
        cmake --build build-fuzz -j"$jobs"
}
# Release, no tests (they run here); the last line it prints names the package.
build_package() {
    tests/package/build-deb.sh build-package
}

# One after the other at the lowest priority, so that the timed tests of
# build-test keep the processors they need, in a process group of their own
# that can be stopped whole. Each build leaves its log in build-logs/ and,
# once done, its exit status and time.
rm -f "$logs"/*.done
set -m
(
    renice -n 19 -p "$BASHPID" >/dev/null
    for build in nogui fuzz package; do
        began=$SECONDS
        status=0
        "build_$build" >"$logs/$build.log" 2>&1 || status=$?
        echo "$status $((SECONDS - began))" >"$logs/$build.done"
    done
) &
background_pid=$!
set +m

# await BUILD TITLE: waits for a background build; false, with the end of
# its log, when it failed.
await() {
    local build=$1 status took
    begin "$2: waiting for the build"
    while [ ! -e "$logs/$build.done" ]; do
        kill -0 "$background_pid" 2>/dev/null || break
        sleep 1
    done
    end
    if [ ! -e "$logs/$build.done" ]; then
        failures+=("$2: the background builds ended early")
        return 1
    fi
    read -r status took <"$logs/$build.done"
    phases+=("$(printf '%5d s  %s: build, in the background' "$took" "$2")")
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$logs/$build.log"
        echo "The build of $2 failed; its whole log is $logs/$build.log"
        failures+=("$2: build")
        return 1
    fi
}

# run_tests NAME DIR CTEST-ARGS...: CTest, printing the output of failed tests
# only (a passing test is not even named), keeping its summary for the end.
run_tests() {
    local name=$1 dir=$2 status=0
    shift 2
    begin "$name: tests"
    ctest --test-dir "$dir" --output-on-failure --timeout 600 "$@" 2>&1 | tee "$logs/$name.ctest" |
        { grep -v -E '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$)' || true; } ||
        status=$?
    end
    local line
    line=$(grep -E '^[0-9]+% tests passed' "$logs/$name.ctest" || echo 'no tests ran')
    results+=("$name: $line")
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        tests_failed=$((tests_failed + BASH_REMATCH[1]))
        tests_run=$((tests_run + BASH_REMATCH[2]))
    fi
    [ "$status" -eq 0 ] || failures+=("$name: tests")
    return "$status"
}

# The GUI tests type and click: they always get a display of their own, never
# the caller's desktop. Xvfb picks a free display number itself and writes it
# once it accepts connections; it is stopped however this script ends. It
# never resets: by default it does whenever its last client leaves, and a
# program connecting just then, the next test's, fails to start.
xvfb_number=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1600x1200x24 -nolisten tcp 3>"$xvfb_number" >/dev/null 2>&1 &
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

# Many tests wait on timers: a few more at once than there are processors.
run_tests build-test build-test -j$((jobs + 2)) || true

if await nogui build-nogui; then
    run_tests build-nogui build-nogui -L unit -j$((jobs + 2)) || true
fi
if await fuzz build-fuzz; then
    run_tests build-fuzz build-fuzz -L fuzz -j"$jobs" || true
fi

# ---- The Debian package ----------------------------------------------------
# Built from a clean copy of this tree (Release, no tests: they ran above),
# then checked without touching this host: contents, desktop entry, manual
# page, lintian, and the maintainer scripts run by dpkg in a throw-away copy
# of this system, which needs root.
if await package build-package; then
    deb=$(tail -n 1 "$logs/package.log")
    begin "build-package: checks"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Package built ($deb); its install check needs root and was skipped."
    elif ! tests/package/check-deb.sh "$deb"; then
        failures+=("build-package: checks")
    fi
    end
    # The packaged helper is the Release build: its confinement, a scan and
    # every command go through build-test's namespace tests with it.
    if [ "$(id -u)" -eq 0 ]; then
        release=$(mktemp -d)
        dpkg-deb -x "$deb" "$release"
        KIV_HELPER_UNDER_TEST="$release/usr/lib/pellion/KIVHelper" run_tests build-package-helper build-test \
            -L net -R '^(ConfinementNetTest|CommandTest)\.' -j"$jobs" || true
        rm -rf "$release"
    fi
fi

[ ${#failures[@]} -eq 0 ]
