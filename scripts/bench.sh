#!/usr/bin/env bash
# Builds the release preset with the benchmarks (TOVREL_BUILD_BENCH=ON) and runs the whole suite:
# the framework against std::u16string, std::map, swprintf, {fmt} and spdlog (in a process with a
# second thread, as the product runs; the copies also without one); the bus against a direct
# socket pair, a bare relay, dbus-daemon and ZeroMQ; the setup library end to end with real
# processes; and instruction counts under callgrind. Each row is printed as a ratio against its peer from the
# same run, and all rows are gathered in one table at the end (also in
# build/release-bench/bench-results/summary.md).
#
# usage: scripts/bench.sh [--quick] [--clang]
#   --quick: shorter runs, one repetition, 51 same-moment pairs, 5 rounds of the bus; noisier
#   --clang: the same suite built with clang instead of g++ (in build/release-bench-clang)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_BENCH_PACKAGES[@]}"

quick=0
compiler=()
build=build/release-bench
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        --clang)
            compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
            build=build/release-bench-clang
            ensure_packages clang
            ;;
        -h|--help) sed -n 2,12p "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench.sh: unknown argument $arg (try --help)" >&2; exit 64 ;;
    esac
done

results="$build/bench-results"
# Jumps kept off 32-byte boundaries: on Intel's Skylake-derived cores a tight loop whose jump
# lands there is decoded anew on every pass, and a row's time would depend on the placement.
cmake --preset release -B "$build" -DTOVREL_BUILD_BENCH=ON -DTOVREL_ALIGN_BRANCHES=ON \
    "${compiler[@]}" >/dev/null
cmake --build "$build" -j 8
mkdir -p "$results"

bench_args=()
bus_args=()
if [ "$quick" -eq 1 ]; then
    bench_args=(--benchmark_min_time=0.1 --benchmark_repetitions=1 --same_moment_pairs=51)
    bus_args=(--quick)
fi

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
run framework-single "$build/bench/framework_bench" --single_threaded --benchmark_color=false \
    "${bench_args[@]}"
run bus "$build/bench/bus_bench" "${bus_args[@]}"
run flow "$build/bench/flow_bench"

# Instruction counts under callgrind, free of the noise of a shared machine: callgrind counts
# only inside the function that repeats the path (insncount's counted_* functions).
count_instructions() {  # mode, repetitions: prints the instructions collected
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*counted_*' \
        "$build/bench/insncount" "$1" "$2" 2>&1 | tee -a "$results/insncount.txt" |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
allocations_of() {  # mode: the allocations the counted calls made
    sed -n "s/^$1: .* \([0-9]*\) allocations\$/\1/p" "$results/insncount.txt" | tail -1
}
: >"$results/insncount.txt"
echo "=== insncount"
rows=()
calls=1000000
disabled=$(count_instructions disabled "$calls")
empty=$(count_instructions empty "$calls")
per_call=$(awk -v d="$disabled" -v e="$empty" -v n="$calls" 'BEGIN { printf "%.1f", (d - e) / n }')
allocations=$(allocations_of disabled)
met=$(awk -v p="$per_call" -v a="$allocations" 'BEGIN { print (p <= 10 && a == 0) ? "yes" : "NO" }')
rows+=("| a disabled log call (instructions) | $per_call per call, $allocations allocations in $calls calls | (absolute) |  | at most 10 instructions, no allocation | $met |")
# what, mode, repetitions, peer's name, highest ratio, target
pairs=(
    "copy of a 64-character string (instructions)|copy|100000|std::u16string|0.3333|at least 3 times fewer"
    "10,000-character text by appends of 10 characters (instructions)|append|200|std::u16string|1|no more"
    "10,000-character text by appends of 1 character (instructions)|append1|200|std::u16string|1.3|within 1.3 times"
    "format of \"MSG %d.%d %d\" (instructions)|format|20000|swprintf|1|no more"
    "map find, 1,000 string keys (instructions)|find1000|20000|std::map|1.25|within 1.25 times"
    "map find, 65,536 string keys (instructions)|find65536|20000|std::map|1.25|within 1.25 times"
    "map insert, 1,000 string keys (instructions, per insertion)|insert1000|20000|std::map|1.25|within 1.25 times"
    "enabled record with two integers, null debugger sink (instructions)|record|20000|spdlog|1|fewer"
    "createAccessorFor over all seventeen kinds (instructions)|accessor|20000|allocate, copy, free|4.5|within 4.5 times (the C library's allocator weighs more in instructions than in time)"
)
for pair in "${pairs[@]}"; do
    IFS='|' read -r what mode repetitions peer limit target <<<"$pair"
    ours=$(count_instructions "$mode" "$repetitions")
    theirs=$(count_instructions "${mode}_peer" "$repetitions")
    rows+=("$(awk -v w="$what" -v o="$ours" -v t="$theirs" -v n="$repetitions" -v p="$peer" \
        -v l="$limit" -v g="$target" 'BEGIN {
            r = o / t
            printf "| %s | %.0f per operation | %s %.0f | %.2f | %s | %s |", w, o / n, p, t / n, r, g,
                (r <= l ? "yes" : "NO")
        }')")
done
{
    echo
    echo "instruction counts (valgrind --tool=callgrind)"
    echo
    echo "| What | Ours | Peer | Ours/peer | Target | Met |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
} | tee -a "$results/insncount.txt"

# One table of every row, in the order of the runs.
{
    echo "| What | Ours | Peer | Ours/peer | Target | Met |"
    echo "|---|---|---|---|---|---|"
    for name in framework framework-single bus flow insncount; do
        grep '^| ' "$results/$name.txt" | grep -v '^| What |' || true
    done
} >"$results/summary.md"
echo
echo "=== summary ($(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$results/summary.md"
missed=$(grep -c '| NO |$' "$results/summary.md" || true)
echo
echo "$missed row(s) missed their target; results in $results/"
