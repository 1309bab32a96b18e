#!/usr/bin/env bash
# Fails when a C++ source of the project does not follow .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
mapfile -t sources < <(find core Kivo backend tests bench -name '*.cpp' -o -name '*.h' | sort)
unformatted=()
for file in "${sources[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'Not formatted (run clang-format -i on them):\n'
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "${#sources[@]} sources follow .clang-format"
