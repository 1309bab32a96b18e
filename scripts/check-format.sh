#!/usr/bin/env bash
# Fails when a C++ source of the project does not follow .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
mapfile -t sources < <(find core Kivo backend tests bench -name '*.cpp' -o -name '*.h' | sort)
# One clang-format run over every file; it names each file that would change.
unformatted=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1 \
    | grep -E '^[^ ].*: (error|warning):' | cut -d: -f1 | sort -u || true)
if [ -n "$unformatted" ]; then
    printf 'Not formatted (run clang-format -i on them):\n'
    printf '%s\n' "$unformatted" | sed 's/^/  /'
    exit 1
fi
echo "${#sources[@]} sources follow .clang-format"
