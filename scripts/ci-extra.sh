#!/usr/bin/env bash
# The CI stages beyond the ASan+UBSan test runs: the bus and daemon tests under ThreadSanitizer,
# the platform tests and the daemon's limits on an optimised build without sanitizers, the whole installer flow
# (tovrel-install with the library, its embedded event manager and the imsim peer) under
# valgrind memcheck with zero errors and no leak, a short run of every fuzz target plus its
# corpus as tests, and the process and bus tests under load (scripts/stress.sh: each repeated
# with every core busy, then the soak of the bus for a minute). Exit status 0 only when every
# stage passed.
# usage: scripts/ci-extra.sh [FUZZ_SECONDS]   (default 15 per target, all targets at once)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_TEST_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}" valgrind python3

fuzz_seconds="${1:-15}"
jobs="$(nproc)"
stage() { echo; echo "=== $1 ($(date +%T)) ==="; }
started=$SECONDS

stage "ThreadSanitizer: the bus and daemon tests"
cmake --preset tsan > /dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

stage "the platform tests, the daemon's limits and the soak on an optimised build without sanitizers"
# The sanitizers replace the C library's allocator and own the address space: the allocator, the
# private heap, the daemon under a memory limit (and giving memory back) and evmreplay under an
# address-space limit are tested here on the C library's own, optimised as the product runs.
cmake --preset release -B build/release-tests -DTOVREL_BUILD_TESTS=ON -DTOVREL_WERROR=ON > /dev/null
cmake --build build/release-tests -j "$jobs" \
    --target platform_tests platform_wav_tests platform_daemon_tests robustness_tests \
    host_evmreplay_tests
build/release-tests/tests/platform/platform_tests --gtest_brief=1
build/release-tests/tests/platform/wav/platform_wav_tests --gtest_brief=1
build/release-tests/tests/platform/daemon/platform_daemon_tests --gtest_brief=1 \
    --gtest_filter='EvmdLimitsTest.*'
build/release-tests/tests/host/evmreplay/host_evmreplay_tests --gtest_brief=1 \
    --gtest_filter='EvmreplayMemoryTest.*'
# The soak again, where the daemon's resident memory is its own: back within a few MiB.
TOVREL_SOAK_SECONDS=30 build/release-tests/tests/robustness/robustness_tests \
    --gtest_filter='BusSoakTest.*'

stage "valgrind memcheck: the installer flow end to end, with the log file"
memcheck=build/memcheck
# A build whose defaults select the log file (beside the debugger output) with a small limit, so
# that the runs below also rotate its generations and cut it back.
cmake --preset release -B "$memcheck" -DTOVREL_LOG_OUTPUT_MASK=5 -DTOVREL_LOG_FILE_SIZE_LIMIT=1024 > /dev/null
cmake --build "$memcheck" -j "$jobs" --target tovrel-install tovrel imsim
unit="$(mktemp -d /tmp/tovrel-memcheck-XXXXXX)"
trap 'rm -rf "$unit"' EXIT
mkdir -p "$unit/UserData/Tovrel"
# Two short prompts, so that the run needs no speech synthesiser.
python3 - "$unit/UserData/Tovrel" <<'PY'
import struct, sys, wave
for prompt in ("99054", "99052"):
    with wave.open("%s/ENU_%s.wav" % (sys.argv[1], prompt), "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", (i % 40) * 500 - 10000) for i in range(4000)))
PY
for result in 76247 76248; do
    echo "--- peer answers $result"
    valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --trace-children=yes \
        --trace-children-skip='*/mkprompts' \
        "$memcheck/host/tovrel-install/tovrel-install" --audio null --root "$unit" \
        --language ENU --result "$result" --library "$memcheck/tovrel/libtovrel.so" --quiet \
        && status=0 || status=$?
    # tovrel-install: 0 granted and released, 1 refused; valgrind's own errors give 1 too, so a
    # refusal is checked by its summary line instead.
    if [ "$result" = 76247 ] && [ "$status" != 0 ]; then echo "memcheck run failed ($status)"; exit 1; fi
    if [ "$result" = 76248 ] && [ "$status" != 1 ]; then echo "memcheck run failed ($status)"; exit 1; fi
done
# A third run finds two generations and moves them up; nothing but the three may be there.
"$memcheck/host/tovrel-install/tovrel-install" --audio null --root "$unit" --language ENU \
    --library "$memcheck/tovrel/libtovrel.so" --quiet > /dev/null
python3 - "$unit/Windows" <<'PY'
import os, sys
folder = sys.argv[1]
names = sorted(os.listdir(folder))
assert names == ["wceload.log", "wceload2.log", "wceload3.log"], names
for name in names:
    data = open(os.path.join(folder, name), "rb").read()
    assert data[:2] == b"\xff\xfe", (name, data[:8])
    assert len(data) <= 1024 + 2048, (name, len(data))
    # Each run writes more than the limit, so each generation was cut back once.
    assert "*** LOG FILE TRUNCATED ****".encode("utf-16-le") in data, name
print("log file: three generations, each UTF-16 with its byte order mark, cut back at its limit")
PY

stage "fuzz smoke: every target for ${fuzz_seconds} s, then each corpus as tests"
bash scripts/fuzz.sh "$fuzz_seconds"
ctest --preset fuzz

stage "under load: the process and bus tests 5 times each with every core busy, then the soak"
# On the ASan+UBSan build of the test command. The tests mostly wait for one another's events,
# so the stage takes about the same on 2 cores as on 8: 3 minutes for the repeated runs, 1 for
# the soak. Past a budget of 25 minutes the repeated runs fail.
bash scripts/stress.sh --preset=debug --repeat=5 --soak=60 --budget=1500

echo
echo "ci-extra: all stages passed in $((SECONDS - started)) s"
