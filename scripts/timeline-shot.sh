#!/usr/bin/env bash
# Makes the README's picture of a timeline page from a real run: builds the release programs,
# runs the whole post-update flow (its own event manager and peer, the prompts played into a
# capture folder) with --timeline, and takes a screenshot of the page with headless chromium.
# usage: scripts/timeline-shot.sh [PNG]   (default: docs/timeline.png of the tree)
set -euo pipefail
caller="$PWD"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out="${1:-$PWD/docs/timeline.png}"
case "$out" in /*) ;; *) out="$caller/$out" ;; esac
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" chromium

if [ ! -f build/release/build.ninja ]; then
    cmake --preset release >/dev/null
fi
cmake --build --preset release | { grep -v -e '^ninja: no work to do\.$' || true; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tovrel-timeline-shot-XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "timeline-shot.sh: running the flow ..."
if ! build/release/host/tovrel-install/tovrel-install --quiet --root "$work/root" \
        --language ENU --audio "capture:$work/capture" --timeline "$work/flow.html" \
        >"$work/flow.log" 2>&1; then
    cat "$work/flow.log" >&2
    exit 1
fi
# A profile of its own in the private folder; its sandbox refuses to run as root.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
if ! chromium --headless --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/profile" "${sandbox[@]}" --hide-scrollbars \
        --window-size=1320,760 --screenshot="$out" "file://$work/flow.html" \
        >"$work/chromium.log" 2>&1; then
    cat "$work/chromium.log" >&2
    exit 1
fi
echo "timeline-shot.sh: $out"
