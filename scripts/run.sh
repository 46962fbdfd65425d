#!/usr/bin/env bash
# Builds the release programs and runs the whole post-update flow: tovrel-install loads
# libtovrel.so on its own embedded event manager and interaction-manager peer, which grants the
# VR bus; the library plays both prompts and releases the bus. Arguments go to tovrel-install;
# the paths among them (--root DIR, --library PATH, --bus PATH, --audio capture:DIR) are taken
# from the folder the script is called from.
set -euo pipefail

# The arguments with each path option's relative path made absolute from the folder `from`,
# in both the "--opt value" and "--opt=value" forms; the result in TOVREL_RUN_ARGUMENTS.
tovrel_absolute_arguments() {
    local from="$1"
    shift
    TOVREL_RUN_ARGUMENTS=()
    local argument pending="" operands=""
    tovrel_absolute_path() {
        case "$1" in
            /*|'') printf '%s' "$1" ;;
            *) printf '%s/%s' "$from" "$1" ;;
        esac
    }
    for argument in "$@"; do
        if [ -n "$operands" ]; then
            :
        elif [ -n "$pending" ]; then
            if [ "$pending" = --audio ] && [[ "$argument" == capture:* ]]; then
                argument="capture:$(tovrel_absolute_path "${argument#capture:}")"
            elif [ "$pending" != --audio ]; then
                argument="$(tovrel_absolute_path "$argument")"
            fi
            pending=""
        else
            case "$argument" in
                --) operands=yes ;;
                --root|--library|--bus|--audio) pending="$argument" ;;
                --root=*|--library=*|--bus=*)
                    argument="${argument%%=*}=$(tovrel_absolute_path "${argument#*=}")" ;;
                --audio=capture:*)
                    argument="--audio=capture:$(tovrel_absolute_path "${argument#--audio=capture:}")" ;;
            esac
        fi
        TOVREL_RUN_ARGUMENTS+=("$argument")
    done
}

tovrel_run() {
    local caller="$PWD"
    cd "$(dirname "${BASH_SOURCE[0]}")/.."
    source scripts/deps.sh
    ensure_packages "${TOVREL_BUILD_PACKAGES[@]}" "${TOVREL_RUN_PACKAGES[@]}"
    if [ ! -f build/release/build.ninja ]; then
        echo "run.sh: configuring the release build in build/release ..."
        local log
        log="$(mktemp "${TMPDIR:-/tmp}/tovrel-configure-XXXXXX.log")"
        if ! cmake --preset release >"$log" 2>&1; then
            cat "$log" >&2
            return 1
        fi
        rm -f "$log"
    fi
    if [ ! -x build/release/host/tovrel-install/tovrel-install ]; then
        # The first build: Ninja shows its progress ([done/all] and the step) as it goes.
        echo "run.sh: building the release programs (the first time takes a while) ..."
        cmake --build --preset release
    else
        # Later runs rebuild what changed, and say nothing when nothing did.
        cmake --build --preset release 2>&1 | {
            grep -v -e '^\[0/[0-9]*\] Re-checking globbed directories\.\.\.$' \
                -e '^ninja: no work to do\.$' || true
        }
    fi
    tovrel_absolute_arguments "$caller" "$@"
    exec build/release/host/tovrel-install/tovrel-install ${TOVREL_RUN_ARGUMENTS[@]+"${TOVREL_RUN_ARGUMENTS[@]}"}
}

# Sourced (by a test of the argument handling), it only defines the functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    tovrel_run "$@"
fi
