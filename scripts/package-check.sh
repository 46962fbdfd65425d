#!/usr/bin/env bash
# The Debian packages and the layering they rest on: a release build for /usr, cpack -G DEB, each
# package's file list (dpkg-deb -c) against what the install rules promise, no file that names
# the tree, the unpacked tovrel-install running the whole flow from where it was unpacked,
# lintian with no error and no warning but those the package answers in its overrides, no
# daemon, WAV or test-hook symbol among the platform library's dynamic symbols, and no file outside
# platform/ that reaches into platform/src. Exit status 0 only when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}" "${TOVREL_PACKAGE_PACKAGES[@]}"

build=build/package
stage() { echo; echo "=== $1 ($(date +%T)) ==="; }
failures=0
fail() { echo "package-check: $*" >&2; failures=$((failures + 1)); }

stage "the layers"
# Only the platform's own code includes its sources' headers or puts platform/src on a path.
if outside=$(git grep -n --untracked 'platform/src' -- '*.cpp' '*.h' '*CMakeLists.txt' '*.cmake' ':!platform/'); then
    fail "files outside platform/ reach into platform/src:"; echo "$outside" >&2
fi
# The framework and the setup library see no seam of the host programs and tests.
if seams=$(git grep -n --untracked -E '#include *"platform/(host|host_audio|host_evm|host_text|evmdaemon|evmprotocol|testhooks)\.h"' -- sdk oak tovrel); then
    fail "library code includes a host seam:"; echo "$seams" >&2
fi
# The programs build without the test hooks: they include none of them.
if hooks=$(git grep -n --untracked -E '#include *"platform/testhooks\.h"' -- host); then
    fail "host programs include the test hooks:"; echo "$hooks" >&2
fi

# The framework and the platform layer never include the setup library's headers.
if upward=$(git grep -n --untracked -E '#include *"tovrel/' -- sdk oak platform); then
    fail "framework or platform code includes the setup library's headers:"; echo "$upward" >&2
fi
# No program includes a header of another program's folder.
for dir in host/*/; do
    program=$(basename "$dir")
    [ -f "$dir/main.cpp" ] || continue
    for other in host/*/; do
        other=$(basename "$other")
        [ "$other" != "$program" ] && [ -f "host/$other/main.cpp" ] || continue
        if crossing=$(git grep -n --untracked -E "#include *\"($other/|\.\./$other/)" -- "$dir"); then
            fail "$program includes from $other:"; echo "$crossing" >&2
        fi
    done
done

# The host programs read the framework's values through the constants target: no host target
# puts sdk/inc or oak/inc on its include path itself (those that link the framework get them
# from it).
if reaching=$(git grep -n --untracked -E '(sdk|oak)/inc' -- 'host/*CMakeLists.txt' 'host/**/CMakeLists.txt'); then
    fail "host targets name the framework's header folders:"; echo "$reaching" >&2
fi

stage "release build for /usr (preset package)"
cmake --preset package > /dev/null
cmake --build --preset package -j 6
# The man pages, where the build makes them.
# (Each listing is read whole before it is searched: with pipefail, grep -q ending the pipe early
# would fail the command that still writes into it.)
if grep -q '^tovrel_man_pages:' <<< "$(ninja -C "$build" -t targets all)"; then
    cmake --build "$build" --target tovrel_man_pages
fi

stage "the platform library's dynamic symbols"
symbols=$(nm -DC --defined-only "$build/platform/libtovrel_platform.so")
if leaked=$(grep -E 'platform::(EventManagerDaemon|EmbeddedEventManager|ServiceNotifier|serviceListenSocket)|platform::detail::(Wav|MemoryWav|readWav|decodeWav|wavDuration|wavError|makeWavHeader)' <<< "$symbols"); then
    fail "the platform library exports daemon or WAV symbols:"; echo "$leaked" >&2
fi
# The test hooks are every name that their header declares (functions, classes, enumerations);
# the packaged library exports none of them.
hooks=$(sed -nE 's/^(class PLATFORM_API|enum class) ([A-Za-z_][A-Za-z0-9_]*).*/\2/p
    s/.*PLATFORM_API [^(]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' platform/seams/platform/testhooks.h | paste -sd '|')
if [ -z "$hooks" ]; then
    fail "no test hook found in platform/seams/platform/testhooks.h"
elif leaked=$(grep -E "platform::($hooks)([^A-Za-z0-9_]|\$)" <<< "$symbols"); then
    fail "the platform library exports test hooks:"; echo "$leaked" >&2
fi

stage "cpack -G DEB"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > /dev/null)
runtime=$(ls "$build"/tovrel_*.deb)
dev=$(ls "$build"/tovrel-dev_*.deb)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$triplet

# Every path a package must hold, and none that it must not.
expect() {
    local package=$1; shift
    local listing
    listing=$(dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./||')
    local path
    for path in "$@"; do
        grep -qx -- "$path" <<< "$listing" || fail "$(basename "$package") lacks $path"
    done
}
refuse() {
    local package=$1; shift
    local listing
    listing=$(dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./||')
    local pattern
    for pattern in "$@"; do
        if grep -qE -- "$pattern" <<< "$listing"; then fail "$(basename "$package") holds $pattern"; fi
    done
}
programs=()
for dir in host/*/; do
    program=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] && [ -x "$build/host/$program/$program" ] && programs+=("$program")
done
expect "$runtime" "${programs[@]/#/usr/bin/}" \
    "${programs[@]/#/usr/share/bash-completion/completions/}" \
    "$lib/libtovrel_platform.so.0" "$lib/libtovrel_platform.so.0.1.0" "$lib/tovrel/libtovrel.so" \
    usr/share/systemd/user/evmd.socket usr/share/systemd/user/evmd.service \
    "$lib/wireshark/plugins/tovrel-evm.lua" \
    usr/share/doc/tovrel/copyright usr/share/doc/tovrel/changelog.gz usr/share/lintian/overrides/tovrel
shopt -s nullglob
for page in "$build"/man/*.1; do
    expect "$runtime" "usr/share/man/man1/$(basename "$page").gz"
done
shopt -u nullglob
refuse "$runtime" '^usr/include/' '\.a$' '^usr/lib/.*/libtovrel_platform\.so$'
expect "$dev" usr/include/tovrel/core/string/cstringex.h usr/include/tovrel/core/util/log.h \
    usr/include/tovrel/soa/messaging/messageaccessorfactory.h usr/include/tovrel/platform/types.h \
    usr/include/tovrel/platform/wavreader.h \
    usr/include/tovrel/interactionmanagerinterface/vrresourceids.h \
    usr/include/tovrel/soa/messaging/messagemagic.h \
    "$lib/libtovrel_framework.a" "$lib/libtovrel_wav.a" "$lib/libtovrel_platform.so" \
    "$lib/cmake/tovrel/tovrelConfig.cmake" "$lib/cmake/tovrel/tovrelConfigVersion.cmake" \
    "$lib/cmake/tovrel/tovrelTargets.cmake" "$lib/pkgconfig/tovrel.pc" \
    usr/share/doc/tovrel-dev/copyright
refuse "$dev" '/platform/(host(_audio|_evm|_text)?|testhooks)\.h$' '/seams/' 'libtovrel_evmd' '^usr/bin/'
# The runtime package's dependencies come from dpkg-shlibdeps: the C++ runtime at least.
depends=$(dpkg-deb -f "$runtime" Depends)
echo "tovrel depends on: $depends"
grep -q 'libstdc++6' <<< "$depends" || fail "tovrel's dependencies lack libstdc++6: $depends"
grep -q '^tovrel (= ' <<< "$(dpkg-deb -f "$dev" Depends)" || fail "tovrel-dev does not depend on tovrel"

# What the programs start is where the package puts it, never in this build tree: tovrel-install
# finds the setup library and the programs it starts from its own folder, so the package's files
# unpacked anywhere run the whole flow from there (the platform library found through
# LD_LIBRARY_PATH, as it is in the system's library folder once installed).
unpacked=$(mktemp -d /tmp/tovrel-package-check-XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$runtime" "$unpacked"
for file in $(find "$unpacked" -type f); do
    if grep -qF "$PWD" <<< "$(strings -a "$file")"; then fail "${file#"$unpacked"/} names the tree $PWD"; fi
done
flow=$(XDG_STATE_HOME="$unpacked/state" LD_LIBRARY_PATH="$unpacked/$lib" \
    "$unpacked/usr/bin/tovrel-install" --audio=null --language=ENU 2>&1) ||
    fail "the unpacked tovrel-install failed: $flow"
grep -qx "tovrel-install: loading $unpacked/$lib/tovrel/libtovrel.so" <<< "$flow" ||
    fail "the unpacked tovrel-install does not load $unpacked/$lib/tovrel/libtovrel.so: $flow"

stage "lintian"
# Errors and warnings both fail; the warnings the package answers are in its overrides
# (packaging/debian/lintian-overrides), shown here with their reasons. (Lintian counts an
# overridden tag as a failure when it shows the overrides, so the verdict is a run of its own.)
lintian --show-overrides "$runtime" "$dev" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$runtime" "$dev" ||
    fail "lintian reports errors or warnings"

echo
if [ "$failures" -ne 0 ]; then
    echo "package-check: $failures check(s) failed"
    exit 1
fi
echo "package-check: $(basename "$runtime") and $(basename "$dev") as promised"
