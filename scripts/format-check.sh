#!/usr/bin/env bash
# The tree's C++ sources against .clang-format: exit status 0 only when clang-format would change
# nothing. With --fix it rewrites the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "format-check: ${#files[@]} files as .clang-format writes them"
