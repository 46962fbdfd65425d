#!/usr/bin/env bash
# Builds the release programs and runs the whole post-update flow: tovrel-install loads
# libtovrel.so on its own embedded event manager and interaction-manager peer, which grants the
# VR bus; the library plays both prompts and releases the bus. Arguments go to tovrel-install.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}"
cmake --workflow --preset release >/dev/null
exec build/release/host/tovrel-install/tovrel-install "$@"
