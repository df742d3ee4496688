#!/usr/bin/env bash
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
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

echo "Built:"
for p in build/bin/*; do [ -x "$p" ] && [ -f "$p" ] && echo "  $p"; done

if [ ! -x build/bin/Pellion ]; then
    echo "The desktop program is not part of this build yet."
    exit 0
fi

# Only the helper holds the raw-socket right, as a file capability.
as_root setcap cap_net_raw,cap_net_admin=eip build/bin/KIVHelper

if [ "$demo" -eq 1 ]; then
    exec scripts/demo.sh
fi
exec build/bin/Pellion
