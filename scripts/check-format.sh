#!/usr/bin/env bash
# Checks that the project's C++ sources follow .clang-format (clang-format 14, as
# Debian 12 ships it). Prints the files that differ and how; --fix rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
    echo "check-format: clang-format 14 is missing; run scripts/setup.sh" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
    "$formatter" -i "${files[@]}"
    exit 0
fi

failed=0
for file in "${files[@]}"; do
    if ! "$formatter" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - ; then
        failed=1
    fi
done

if [ "$failed" = 1 ]; then
    echo "check-format: the files above do not follow .clang-format; scripts/check-format.sh --fix formats them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
