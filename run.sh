#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up this machine, builds Pellion (Release) into build/ and starts it.
#   ./run.sh          the real thing, on this host's network adapters
#   ./run.sh --demo   against emulated storage systems in a private network namespace
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

demo=0
[ "${1:-}" = "--demo" ] && demo=1

# shellcheck disable=SC2086
install_packages $RUN_PACKAGES
# Pellion's start trace says when it was built through the compiler's date
# macros, which the compiler takes from SOURCE_DATE_EPOCH: here the last
# commit's date (outside git, the sources' date as unpacked), so that two
# builds of one tree are the same, as two builds of the package are.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$({ [ -e .git ] && git log -1 --format=%ct 2>/dev/null; } || date -r CMakeLists.txt +%s)
    export SOURCE_DATE_EPOCH
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

echo "Built:"
for p in build/bin/*; do [ -x "$p" ] && [ -f "$p" ] && echo "  $p"; done

# Only the helper holds the raw-socket right, as a file capability; where the
# group pellion exists, only its members may run the helper, as installed.
helper=build/bin/KIVHelper
if getent group pellion >/dev/null; then
    as_root chown root:pellion "$helper"
    as_root chmod 0750 "$helper"
else
    echo "To let only some users scan: sudo addgroup --system pellion, sudo adduser \$USER pellion, log in again, ./run.sh"
fi
as_root setcap cap_net_raw+ep "$helper"

if [ "$demo" -eq 1 ]; then
    exec scripts/demo.sh
fi
exec build/bin/Pellion
