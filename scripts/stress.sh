#!/usr/bin/env bash
# The tests with processes, threads and the bus daemon under load: every test of the daemon, of
# the host programs and of robustness, and the platform's bus and socket tests, each run REPEAT
# times in a row (ctest --repeat until-fail) while stress-ng keeps every core busy; then the
# soak of the bus (BusSoakTest: publishers, readers, kills and the installer's flow 20 times) for
# SOAK seconds. The load generator is started and stopped here, also when a stage fails or the
# script is interrupted. Exit status 0 only when every run passed.
# usage: scripts/stress.sh [--preset=NAME] [--repeat=N] [--soak=SECONDS] [--jobs=N] [--budget=SECONDS]
#   --preset   the build to test (default debug: g++ with ASan and UBSan)
#   --repeat   runs of each test in a row (default 3)
#   --soak     the soak's length (default 60; 0 leaves it out)
#   --jobs     tests at once (default twice the cores: they mostly wait for one another)
#   --budget   the longest the repeated runs may take, in seconds (default 1500); past it they fail
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_TEST_PACKAGES[@]}" stress-ng

preset=debug
repeat=3
soak=60
jobs=$(($(nproc) * 2))
budget=1500
for argument in "$@"; do
    case "$argument" in
    --preset=*) preset="${argument#--preset=}" ;;
    --repeat=*) repeat="${argument#--repeat=}" ;;
    --soak=*) soak="${argument#--soak=}" ;;
    --jobs=*) jobs="${argument#--jobs=}" ;;
    --budget=*) budget="${argument#--budget=}" ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress.sh: unknown argument '$argument'" >&2; echo "Try 'stress.sh --help'." >&2; exit 64 ;;
    esac
done
for number in "$repeat" "$soak" "$jobs" "$budget"; do
    case "$number" in
    '' | *[!0-9]*) echo "stress.sh: '$number' is not a number" >&2; exit 64 ;;
    esac
done

load=""
stopLoad() {
    if [ -n "$load" ]; then
        kill "$load" 2>/dev/null || true
        wait "$load" 2>/dev/null || true
        load=""
    fi
}
trap stopLoad EXIT
trap 'exit 130' INT TERM
stage() { echo; echo "=== stress: $1 ($(date +%T)) ==="; }

stage "build ($preset)"
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)"

started=$SECONDS
stage "every core busy (stress-ng --cpu $(nproc)); each test $repeat times in a row, $jobs at once"
stress-ng --cpu "$(nproc)" --timeout "$((budget + 60))s" --quiet &
load=$!
# The repeated runs share the budget; a run still going at its end fails.
runRepeated() {
    local left=$((budget - (SECONDS - started)))
    if [ "$left" -le 0 ]; then echo "stress: the budget of $budget s is spent" >&2; return 1; fi
    timeout --signal=TERM --kill-after=30 "$left" \
        ctest --preset "$preset" --repeat "until-fail:$repeat" -j "$jobs" --output-on-failure "$@"
}
runRepeated -L '^(platform/daemon|host/.*|robustness)$'
runRepeated -L '^platform$' -R '^(EmbeddedBusTest|EventManagerWithoutDaemon|SocketTest)\.'
stopLoad
echo "stress: the repeated runs passed in $((SECONDS - started)) s"

if [ "$soak" -gt 0 ]; then
    stage "soak of the bus for $soak s"
    soakStarted=$SECONDS
    # Verbose: the soak prints its figures.
    TOVREL_SOAK_SECONDS="$soak" ctest --preset "$preset" -R '^BusSoakTest\.' -V \
        --timeout "$((soak + 600))"
    echo "stress: the soak passed in $((SECONDS - soakStarted)) s"
fi
