#!/usr/bin/env bash
# Builds every test with g++ and with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them all. Exit status 0 only when every test passed with both compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_TEST_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}" "${TOVREL_CAPTURE_PACKAGES[@]}" "${TOVREL_PACKAGE_PACKAGES[@]}"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(debug clang)
for preset in "${presets[@]}"; do
    echo "=== workflow $preset ==="
    cmake --workflow --preset "$preset"
done
