#!/usr/bin/env bash
# The README's shell recipes as pasted, on a machine where its first command has run: each
# runnable ```sh block (scripts/readme-blocks.sh) runs with bash -e from a copy of the checkout
# whose build/release is this build, with a home, a runtime folder and a state folder of the
# test's own, in the README's order (a later block may use what an earlier one made, as a reader
# would). A block passes when it exits 0 within its time and its output holds what its
# "# prints:" comments name. When this build is instrumented (SANITIZE), the compiler that the
# recipes call adds the same instrumentation, as a program that links these libraries needs, and
# -fno-sanitize=vptr with UBSan, as the README says.
# usage: readme.sh SOURCE_DIR BUILD_DIR WORK_DIR [SANITIZE] [CXX]
set -euo pipefail
source_dir=$1
build_dir=$2
work=$3
sanitize=${4:-}
compiler=${5:-c++}

rm -rf "$work"
mkdir -p "$work/checkout/build" "$work/bin" "$work/blocks"
mkdir -m 0700 "$work/home" "$work/run"
# The checkout: its files as they are, and this build where the README's build puts its own.
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
    name=$(basename "$entry")
    case "$name" in build | .git | '.[!.]*') continue ;; esac
    ln -s "$entry" "$work/checkout/$name"
done
ln -s "$build_dir" "$work/checkout/build/release"
# The compiler as the recipes call it (c++, and CMake's default).
flags=""
[ -z "$sanitize" ] || flags="-fsanitize=$sanitize"
[[ ",$sanitize," != *,undefined,* ]] || flags="$flags -fno-sanitize=vptr"
printf '#!/bin/sh\nexec %s %s "$@"\n' "$(command -v "$compiler")" "$flags" > "$work/bin/c++"
chmod +x "$work/bin/c++"

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" CXX="$work/bin/c++" PATH="$work/bin:$PATH"
unset XDG_STATE_HOME XDG_CONFIG_HOME XDG_DATA_HOME PKG_CONFIG_PATH CMAKE_PREFIX_PATH CXXFLAGS LDFLAGS
bash "$source_dir/scripts/readme-blocks.sh" "$source_dir/README.md" "$work/blocks"

failures=0
ran=0
for block in "$work"/blocks/[0-9][0-9].sh; do
    ran=$((ran + 1))
    where=$(head -n 1 "$block")
    log=${block%.sh}.log
    if ! (cd "$work/checkout" && timeout 300 bash -e -o pipefail "$block") > "$log" 2>&1; then
        echo "readme: the block at${where#\# README} failed:" >&2
        sed 's/^/  | /' "$block" >&2
        echo "  its output:" >&2
        sed 's/^/  > /' "$log" >&2
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r expected; do
        if ! grep -qF -- "$expected" "$log"; then
            echo "readme: the block at${where#\# README} did not print '$expected':" >&2
            sed 's/^/  > /' "$log" >&2
            failures=$((failures + 1))
        fi
    done < "${block%.sh}.expect"
done
if [ "$ran" = 0 ]; then
    echo "readme: no runnable shell block in $source_dir/README.md" >&2
    exit 1
fi
echo "readme: $ran blocks run, $failures failure(s)"
[ "$failures" = 0 ]
