#!/bin/sh
# Builds the patcher and its tests and runs them all under Wine. Does the whole set-up on a
# fresh Debian 12 or 13 machine; run as root or with sudo rights. Extra arguments go to ctest.
set -eu
. "$(dirname "$0")/../harness/prelude.sh"

if [ "$(id -u)" -eq 0 ]; then
    # A really full disk for the restore test: a small tmpfs the test account can write.
    VESKARN_FULL_DISK="$tester_top/build/fulldisk"
    mkdir -p "$VESKARN_FULL_DISK"
    if ! mountpoint -q "$VESKARN_FULL_DISK" &&
        ! mount -t tmpfs -o size=64k,mode=0755 veskarn-fulldisk "$VESKARN_FULL_DISK"; then
        echo "test: cannot mount a small tmpfs here; the full-disk test will be skipped"
        rmdir "$VESKARN_FULL_DISK"
        VESKARN_FULL_DISK=""
    fi
    set +e
    run_unprivileged "$@"
    rc=$?
    [ -z "$VESKARN_FULL_DISK" ] || umount "$VESKARN_FULL_DISK"
    exit $rc
fi

cmake --preset mingw
cmake --build --preset mingw -j "$(nproc)"
# The end-to-end tests mostly wait for Wine and the boxes: more at once than cores, on a small machine.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
ctest --preset mingw -j "$jobs" "$@"
