#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over every C++ source of the project, with the
# flags of the build in build/ (its compile_commands.json). Fails on any finding.
#   scripts/clang-tidy.sh            every source
#   scripts/clang-tidy.sh REGEX...   the sources whose path matches one of them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KIVO_BUILD_DIR:-$root/build}"
cd "$root"
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] && [ -n "$runner" ] || { echo "clang-tidy is not installed (scripts/install-deps.sh)"; exit 1; }

# The generated sources (moc, QML registrations) must exist for the project's own to parse.
[ -f "$build/compile_commands.json" ] \
    || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${KIVO_BUILD_JOBS:-$(nproc)}" >/dev/null

if [ $# -eq 0 ]; then
    set -- "^$root/(core|Kivo|backend|tests|bench)/"
fi
"$runner" -quiet -clang-tidy-binary "$tidy" -p "$build" -j "${KIVO_TIDY_JOBS:-$(nproc)}" "$@"
