#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset: clang, libFuzzer, ASan+UBSan) and runs every target for
# SECONDS seconds each (default 60), all at once, each on a working corpus under build/fuzz/work
# seeded from fuzz/corpus/<target>, with its dictionary and inputs of up to 8192 bytes (past the
# 4096-byte limit of a message). Prints each target's executions, coverage (cov:) and features
# (ft:) at the end. Any crash, leak or timeout leaves its input in build/fuzz/findings and makes
# the exit status 1; add it to fuzz/corpus/<target>/finding-<name> once it is fixed.
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_TEST_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}"

seconds="${1:-60}"
shift || true
targets=("$@")
# Without names: every target that fuzz/CMakeLists.txt lists.
listed='s/^set(TOVREL_FUZZ_TARGETS \(.*\))$/\1/p'
[ ${#targets[@]} -gt 0 ] || read -r -a targets <<< "$(sed -n "$listed" fuzz/CMakeLists.txt)"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no targets in fuzz/CMakeLists.txt" >&2; exit 1; }

cmake --preset fuzz > build-fuzz-configure.log 2>&1 || { cat build-fuzz-configure.log; exit 1; }
rm -f build-fuzz-configure.log
cmake --build --preset fuzz -j "$(nproc)"

work=build/fuzz/work
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    dict=()
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    build/fuzz/fuzz/"${target}_fuzzer" "${dict[@]}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$work/$target" "fuzz/corpus/$target" > "$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
    last=$(grep -a -E '^#[0-9]+' "$work/$target.log" | tail -1 || true)
    runs=$(grep -a -E '^stat::number_of_executed_units' "$work/$target.log" | tail -1 | awk '{print $2}' || true)
    printf '%-20s %-6s executions %-10s %s\n' "$target" "$result" "${runs:-?}" \
        "$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' || true)"
    if [ "$result" = FAILED ]; then
        grep -a -E 'ERROR|SUMMARY|Test unit written|deadly|runtime error' "$work/$target.log" | head -20
    fi
done
exit "$status"
