# Sourced by the front-door scripts: makes sure the Debian packages they need are installed.
# As root it installs what is missing with apt-get, one line per step on the terminal (what is
# installed and why) and apt's own output in a log file, shown only when a step fails; as
# another user it prints the one line to run.
# usage: ensure_packages pkg...
#
# Each list below is TOVREL_<NAME>_PACKAGES; TOVREL_<NAME>_PURPOSE, when set, says why in the
# step's line. Lists added at the end of this file are picked up the same way.

# The purpose of the list that names the package.
tovrel_package_purpose() {
    local pkg="$1" list name purpose
    for list in $(compgen -A variable | grep -E '^TOVREL_[A-Z0-9_]+_PACKAGES$'); do
        local -n packages="$list"
        for name in "${packages[@]}"; do
            if [ "$name" = "$pkg" ]; then
                purpose="${list%_PACKAGES}_PURPOSE"
                if [ -n "${!purpose:-}" ]; then
                    echo "${!purpose}"
                else
                    name="${list#TOVREL_}"
                    echo "the ${name%_PACKAGES} packages" | tr '[:upper:]_' '[:lower:] '
                fi
                return 0
            fi
        done
    done
    echo "needed by this script"
}

# Runs an apt-get step with its output appended to the log; on failure shows the log.
tovrel_apt_step() {
    local log="$1"
    shift
    if ! "$@" >>"$log" 2>&1; then
        echo "deps: '$*' failed; its output ($log):" >&2
        sed 's/^/  /' "$log" >&2
        return 1
    fi
}

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    local log
    log="$(mktemp "${TMPDIR:-/tmp}/tovrel-apt-XXXXXX.log")" || return 1
    export DEBIAN_FRONTEND=noninteractive
    echo "deps: updating the package lists (apt's output: $log)"
    tovrel_apt_step "$log" apt-get update || return 1
    # One step per purpose, in the order the packages were asked for.
    local purposes=() purpose group
    for pkg in "${missing[@]}"; do
        purpose="$(tovrel_package_purpose "$pkg")"
        [[ " ${purposes[*]} " == *" $purpose "* ]] || purposes+=("$purpose")
    done
    for purpose in "${purposes[@]}"; do
        group=()
        for pkg in "${missing[@]}"; do
            [ "$(tovrel_package_purpose "$pkg")" = "$purpose" ] && group+=("$pkg")
        done
        echo "deps: installing ${group[*]} ($purpose)"
        tovrel_apt_step "$log" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=120 "${group[@]}" || return 1
    done
}

TOVREL_BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config help2man libtomlplusplus-dev)
TOVREL_BUILD_PURPOSE="to build the programs and their manual pages (toml++: imsim's scenario files)"
# chromium opens the timeline pages headless; zlib reads its screenshots back.
TOVREL_TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libgmock-dev chromium zlib1g-dev)
TOVREL_TEST_PURPOSE="for the tests: clang with its sanitizers, GoogleTest, a headless browser"
# Optional at configure time: ALSA playback and spoken prompts.
TOVREL_RUN_PACKAGES=(libasound2-dev espeak-ng)
TOVREL_RUN_PURPOSE="for playback on a sound card and spoken prompts"
# The unit's processor: the 32-bit ARM cross compiler, its C library, the user-mode emulator
# that runs the ARM test programs here, and GoogleTest's sources to build for ARM.
TOVREL_ARM_PACKAGES=(g++-arm-linux-gnueabihf libc6-dev-armhf-cross qemu-user googletest)
TOVREL_ARM_PURPOSE="for the ARM cross build and its emulator"
# The Debian packages and their checks (scripts/package-check.sh), and the service manager's
# socket activation that the daemon's tests drive (systemd-socket-activate).
TOVREL_PACKAGE_PACKAGES=(dpkg-dev lintian file fakeroot systemd)
TOVREL_PACKAGE_PURPOSE="for the Debian packages, their checks and the daemon's socket activation"
# The bus capture tests open evmspy's captures in tshark with the tree's Wireshark dissector.
TOVREL_CAPTURE_PACKAGES=(tshark)
TOVREL_CAPTURE_PURPOSE="to open the bus captures in tshark"
# The benchmark suite (scripts/bench.sh): Google Benchmark, the framework's peers ({fmt},
# spdlog), callgrind, and the buses set beside evmd (libdbus with dbus-daemon, libzmq).
TOVREL_BENCH_PACKAGES=(libbenchmark-dev libfmt-dev libspdlog-dev valgrind libdbus-1-dev dbus-daemon libzmq3-dev)
TOVREL_BENCH_PURPOSE="for the benchmarks and the peers they are set beside"
