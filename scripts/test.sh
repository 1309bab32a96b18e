#!/usr/bin/env bash
# Builds Kivo and runs every test. On a fresh Debian 12 machine this is all it takes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KIVO_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_WARNINGS_AS_ERRORS=$werror
cmake --build "$build" --parallel "$(nproc)"
"$root/scripts/with-test-session.sh" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
