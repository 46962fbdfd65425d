# Sourced by the front-door scripts: makes sure the Debian packages they need are installed.
# As root it installs what is missing with apt-get; otherwise it prints the one line to run.
# usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Run:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

TOVREL_BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config)
TOVREL_TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libgmock-dev)
# Optional at configure time: ALSA playback and spoken prompts.
TOVREL_RUN_PACKAGES=(libasound2-dev espeak-ng)
# The unit's processor: the 32-bit ARM cross compiler, its C library, the user-mode emulator
# that runs the ARM test programs here, and GoogleTest's sources to build for ARM.
TOVREL_ARM_PACKAGES=(g++-arm-linux-gnueabihf libc6-dev-armhf-cross qemu-user googletest)
# The Debian packages and their checks (scripts/package-check.sh), and the service manager's
# socket activation that the daemon's tests drive (systemd-socket-activate).
TOVREL_PACKAGE_PACKAGES=(dpkg-dev lintian file fakeroot systemd)
# The bus capture tests open evmspy's captures in tshark with the tree's Wireshark dissector.
TOVREL_CAPTURE_PACKAGES=(tshark)
