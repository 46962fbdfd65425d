#!/usr/bin/env bash
# Builds the release preset with the benchmarks (TOVREL_BUILD_BENCH=ON) and runs the whole suite:
# the framework against std::u16string, std::map, swprintf, {fmt} and spdlog; evmd against a raw
# Unix socket; the setup library end to end with real processes; and the instruction count of
# a disabled log call under callgrind. Each row is printed as a ratio against its peer from the
# same run, and all rows are gathered in one table at the end (also in
# build/release-bench/bench-results/summary.md).
#
# usage: scripts/bench.sh [--quick]     (--quick: shorter runs, one repetition; noisier)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
TOVREL_BENCH_PACKAGES=(libbenchmark-dev libfmt-dev libspdlog-dev valgrind)
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_BENCH_PACKAGES[@]}"

quick=0
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        -h|--help) sed -n 2,9p "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench.sh: unknown argument $arg (try --help)" >&2; exit 64 ;;
    esac
done

build=build/release-bench
results="$build/bench-results"
cmake --preset release -B "$build" -DTOVREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
mkdir -p "$results"

bench_args=()
[ "$quick" -eq 1 ] && bench_args=(--benchmark_min_time=0.1 --benchmark_repetitions=1)

run() {  # name, command...: runs one program, keeps its output, tolerates missed targets
    local name=$1
    shift
    echo "=== $name"
    local status=0
    "$@" 2>&1 | tee "$results/$name.txt" || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
        echo "bench.sh: $name failed (exit $status)" >&2
        exit 1
    fi
}

run framework "$build/bench/framework_bench" --benchmark_color=false "${bench_args[@]}"
run evmd "$build/bench/evmd_roundtrip_bench" --benchmark_color=false "${bench_args[@]}"
run flow "$build/bench/flow_bench"

# Instructions of a disabled log call: callgrind counts only inside the function that makes the
# calls; an empty loop of the same shape gives the loop's share.
calls=1000000
count_instructions() {  # mode, function
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="*$2*" \
        "$build/bench/insncount" "$1" "$calls" 2>&1 | tee -a "$results/insncount.txt" |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
: >"$results/insncount.txt"
echo "=== insncount"
disabled=$(count_instructions disabled disabledLogCalls)
empty=$(count_instructions empty emptyLoop)
allocations=$(sed -n 's/^disabled: .* \([0-9]*\) allocations$/\1/p' "$results/insncount.txt")
per_call=$(awk -v d="$disabled" -v e="$empty" -v n="$calls" 'BEGIN { printf "%.1f", (d - e) / n }')
met=$(awk -v p="$per_call" -v a="$allocations" 'BEGIN { print (p <= 10 && a == 0) ? "yes" : "NO" }')
{
    echo
    echo "instruction counts (valgrind --tool=callgrind)"
    echo
    echo "| What | Ours | Peer | Ours/peer | Target | Met |"
    echo "|---|---|---|---|---|---|"
    echo "| a disabled log call | $per_call instructions, $allocations allocations in $calls calls | (absolute) |  | at most 10 instructions, no allocation | $met |"
} | tee -a "$results/insncount.txt"

# One table of every row, in the order of the runs.
{
    echo "| What | Ours | Peer | Ours/peer | Target | Met |"
    echo "|---|---|---|---|---|---|"
    for name in framework evmd flow insncount; do
        grep '^| ' "$results/$name.txt" | grep -v '^| What |' || true
    done
} >"$results/summary.md"
echo
echo "=== summary ($(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1))"
cat "$results/summary.md"
missed=$(grep -c '| NO |$' "$results/summary.md" || true)
echo
echo "$missed row(s) missed their target; results in $results/"
