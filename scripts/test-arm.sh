#!/usr/bin/env bash
# Cross builds everything for the unit's 32-bit ARM processor (arm-linux-gnueabihf, no
# sanitizers) and runs every test under qemu-user. Exit status 0 only when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_ARM_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}"
echo "=== workflow arm ==="
start=$SECONDS
cmake --workflow --preset arm
echo "arm workflow: $((SECONDS - start)) s"
