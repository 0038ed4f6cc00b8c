#!/bin/sh
# Builds the patcher and its tests and runs them all under Wine. Does the whole set-up on a
# fresh Debian 12 machine; run as root or with sudo rights. Extra arguments go to ctest.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh

if [ "$(id -u)" -eq 0 ]; then
    . tools/unprivileged.sh
    # A really full disk for the restore test: a small tmpfs the test account can write.
    VESKARN_FULL_DISK="$top/build/fulldisk"
    mkdir -p "$VESKARN_FULL_DISK"
    mountpoint -q "$VESKARN_FULL_DISK" ||
        mount -t tmpfs -o size=64k,mode=0755 veskarn-fulldisk "$VESKARN_FULL_DISK"
    set +e
    run_unprivileged "$0" "$@"
    rc=$?
    umount "$VESKARN_FULL_DISK"
    exit $rc
fi

cmake --preset mingw
cmake --build --preset mingw -j "$(nproc)"
ctest --preset mingw -j "$(nproc)" "$@"
