#!/usr/bin/env bash
# The README's two commands as a new user meets them: a minimal Debian 12 root made with
# debootstrap, the tree cloned into root's home there (the home and the clone mode 0700), and
# `bash scripts/run.sh` then `bash scripts/test.sh` run in it under chroot, each timed. The root
# gets /proc, /sys, /dev, /dev/pts and a /dev/shm of its own while it runs; all of it is unmounted
# and the root removed on exit. Not part of CI: it needs root and a Debian mirror, and it takes a
# while. The clone is of the committed tree (HEAD); changes not committed are not in it.
# With --package the root gets the Debian packages instead (from build/package, built with
# scripts/package-check.sh when they are not there): `apt install ./tovrel_*.deb
# ./tovrel-dev_*.deb`, then as a normal user made there `tovrel-install --audio=null --quiet`
# must end with 0 and both prompts played, the README's quick start must build with CMake and
# with pkg-config and run, and tshark must decode a capture of a flow with the installed
# dissector, without -X.
# usage: scripts/fresh-check.sh [--package] [--keep] [--mirror=URL] [--folder=DIR]
#   --package     the installed packages as a user meets them, instead of the two commands
#   --keep        leave the root in place (its path is printed)
#   --mirror=URL  the Debian mirror (default: the first of this machine's, else deb.debian.org)
#   --folder=DIR  make the root in DIR (default: a new folder under /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

keep=0
package=0
mirror=""
folder=""
for argument in "$@"; do
    case "$argument" in
    --keep) keep=1 ;;
    --package) package=1 ;;
    --mirror=*) mirror="${argument#--mirror=}" ;;
    --folder=*) folder="${argument#--folder=}" ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fresh-check.sh: unknown argument '$argument'" >&2; echo "Try 'fresh-check.sh --help'." >&2; exit 64 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-check.sh: needs root (debootstrap, chroot and mounts)" >&2
    exit 77
fi
ensure_packages debootstrap git
if [ "$package" = 1 ]; then
    shopt -s nullglob
    debs=(build/package/tovrel_*.deb build/package/tovrel-dev_*.deb)
    shopt -u nullglob
    if [ ${#debs[@]} -ne 2 ]; then
        echo "fresh-check: building the Debian packages (scripts/package-check.sh) ..."
        bash scripts/package-check.sh
    fi
fi
if [ -z "$mirror" ]; then
    mirror="$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)[[:space:]]*$/\1/p' \
        /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
    [ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
fi

tree="$(pwd)"
if [ -z "$folder" ]; then
    root="$(mktemp -d /var/tmp/tovrel-fresh-XXXXXX)"
else
    mkdir -p "$folder"
    root="$(cd "$folder" && pwd)"
fi
# The root of a system: every user enters it (mktemp makes it 0700).
chmod 0755 "$root"
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
    done
    if [ "$keep" = 1 ]; then
        echo "fresh-check: the root stays in $root"
    else
        # Only once nothing is mounted below it any more.
        if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mountIn() {  # mountIn TARGET mount-arguments...
    local target="$root$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}
step() { echo; echo "=== fresh-check: $1 ($(date -u +%T)) ==="; }
elapsed() { echo "fresh-check: $1 took $(($2 / 60)) min $(($2 % 60)) s"; }

step "a minimal Debian 12 in $root from $mirror"
started=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror"
elapsed "debootstrap" $((SECONDS - started))
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The README's commands install their packages with apt-get; git only for the clone's history.
chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git ca-certificates > /dev/null

step "the tree cloned into /root/tovrel (mode 0700)"
git clone --quiet --no-hardlinks "$tree" "$root/root/tovrel"
chmod 0700 "$root/root" "$root/root/tovrel"
ls -ld "$root/root" "$root/root/tovrel"

mountIn /proc -t proc proc
mountIn /sys -t sysfs sysfs
mountIn /dev --bind /dev
mountIn /dev/pts -t devpts -o newinstance,ptmxmode=0666 devpts
mountIn /dev/shm -t tmpfs -o mode=1777 tmpfs
mountIn /tmp -t tmpfs -o mode=1777 tmpfs

inChroot() {
    # A build's parallelism, when one is set here, holds in there too.
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb LANG=C.UTF-8 \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
        ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/tovrel && $1"
}
# The installed packages as a normal user meets them.
packageCheck() {
    local user=tovrel-user
    step "apt install ./tovrel_*.deb ./tovrel-dev_*.deb"
    mkdir -p "$root/var/tmp/tovrel-debs"
    cp build/package/tovrel_*.deb build/package/tovrel-dev_*.deb "$root/var/tmp/tovrel-debs/"
    inChroot "cd /var/tmp/tovrel-debs && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./tovrel_*.deb ./tovrel-dev_*.deb" || return 1
    # What the quick start and the capture need besides the packages.
    inChroot "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends g++ cmake make pkg-config tshark" > /dev/null || return 1
    chroot "$root" useradd --create-home --shell /bin/bash "$user"
    # The README's quick start, from the clone's README, in the user's home.
    HOME="$root/home/$user" bash scripts/readme-blocks.sh README.md "$root/home/$user/readme"
    chroot "$root" chown -R "$user:$user" "/home/$user"
    asUser() {
        chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="/home/$user" USER="$user" \
            LOGNAME="$user" TERM=dumb LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
            bash -e -o pipefail -c "cd && $1"
    }
    step "as $user: tovrel-install --audio=null --quiet"
    local summary
    summary=$(asUser "tovrel-install --audio=null --quiet") || {
        echo "fresh-check: tovrel-install failed: $summary" >&2; return 1; }
    echo "$summary"
    [ "$(grep -c '^  prompt [12]: .* played on the null sink' <<< "$summary")" = 2 ] || {
        echo "fresh-check: not both prompts played" >&2; return 1; }

    step "as $user: the README's quick start with CMake and with pkg-config"
    local built
    built=$(asUser "bash -e -o pipefail readme/quickstart.sh" 2>&1) || {
        echo "fresh-check: the quick start failed: $built" >&2; return 1; }
    echo "$built" | tail -n 4
    [ "$(grep -c '^hello, record 7 of 9$' <<< "$built")" = 2 ] || {
        echo "fresh-check: the quick start did not print its line twice" >&2; return 1; }

    step "as $user: a capture of the flow, decoded by tshark with the installed dissector"
    local decoded
    decoded=$(asUser "S=\$HOME/bus/evm.sock
        evmd --socket=\$S > bus.log & daemon=\$!
        until grep -q 'evmd: ready' bus.log; do sleep 0.1; done
        evmspy --bus=\$S --write=flow.pcapng --count=3 2>> bus.log > /dev/null & spy=\$!
        until grep -q 'evmspy: watching' bus.log; do sleep 0.1; done
        tovrel-install --bus=\$S --audio=null --quiet > /dev/null
        wait \$spy
        kill \$daemon
        tshark -r flow.pcapng" 2>&1) || { echo "fresh-check: the capture failed: $decoded" >&2; return 1; }
    echo "$decoded"
    grep -q 'VrResourceResult: vrResourceResult: 76247' <<< "$decoded" || {
        echo "fresh-check: tshark did not decode the grant without -X" >&2; return 1; }
}

status=0
if [ "$package" = 1 ]; then
    started=$SECONDS
    if packageCheck; then
        elapsed "the package check" $((SECONDS - started))
        echo
        echo "fresh-check: the installed packages work for a normal user"
        exit 0
    fi
    elapsed "the package check (FAILED)" $((SECONDS - started))
    echo
    echo "fresh-check: FAILED"
    exit 1
fi
for command in "bash scripts/run.sh" "bash scripts/test.sh"; do
    step "$command"
    started=$SECONDS
    if inChroot "$command"; then
        elapsed "'$command'" $((SECONDS - started))
    else
        code=$?
        elapsed "'$command' (FAILED, exit $code)" $((SECONDS - started))
        status=1
        break
    fi
done
echo
[ "$status" = 0 ] && echo "fresh-check: both README commands passed" || echo "fresh-check: FAILED"
exit "$status"
