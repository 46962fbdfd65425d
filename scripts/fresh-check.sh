#!/usr/bin/env bash
# The README's two commands as a new user meets them: a minimal Debian 12 root made with
# debootstrap, the tree cloned into root's home there (the home and the clone mode 0700), and
# `bash scripts/run.sh` then `bash scripts/test.sh` run in it under chroot, each timed. The root
# gets /proc, /sys, /dev, /dev/pts and a /dev/shm of its own while it runs; all of it is unmounted
# and the root removed on exit. Not part of CI: it needs root and a Debian mirror, and it takes a
# while. The clone is of the committed tree (HEAD); changes not committed are not in it.
# usage: scripts/fresh-check.sh [--keep] [--mirror=URL] [--folder=DIR]
#   --keep        leave the root in place (its path is printed)
#   --mirror=URL  the Debian mirror (default: the first of this machine's, else deb.debian.org)
#   --folder=DIR  make the root in DIR (default: a new folder under /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

keep=0
mirror=""
folder=""
for argument in "$@"; do
    case "$argument" in
    --keep) keep=1 ;;
    --mirror=*) mirror="${argument#--mirror=}" ;;
    --folder=*) folder="${argument#--folder=}" ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fresh-check.sh: unknown argument '$argument'" >&2; echo "Try 'fresh-check.sh --help'." >&2; exit 64 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-check.sh: needs root (debootstrap, chroot and mounts)" >&2
    exit 77
fi
ensure_packages debootstrap git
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
status=0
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
