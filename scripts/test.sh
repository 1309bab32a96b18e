#!/usr/bin/env bash
# Builds Kivo and runs every test. On a fresh Debian 12 machine this is all it takes.
#   scripts/test.sh              the plain build in build/ (what CI runs)
#   scripts/test.sh --sanitize   the whole suite under AddressSanitizer, LeakSanitizer and
#                                UndefinedBehaviorSanitizer, in its own build-sanitize/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=OFF
case "${1:-}" in
    "") ;;
    --sanitize) sanitize=ON ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

if [ $sanitize = ON ]; then
    build="${KIVO_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
    extra=(-DKIVO_SANITIZE=ON -DKIVO_BUILD_BENCHMARKS=OFF)
else
    build="${KIVO_BUILD_DIR:-$root/build}"
    extra=()
fi

"$root/scripts/install-deps.sh"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_WARNINGS_AS_ERRORS=$werror "${extra[@]}"
cmake --build "$build" --parallel "${KIVO_BUILD_JOBS:-$(nproc)}"
"$root/scripts/with-test-session.sh" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
