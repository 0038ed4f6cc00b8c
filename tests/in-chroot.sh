#!/bin/sh
# Runs COMMAND, a line for sh, as root in a chroot of the Debian root ROOT, as Debian's own
# tools make one (/proc, /dev and /sys mounted, a /tmp), with a fresh login's environment. The
# mounts are made in a mount namespace of this script's, so that none of them shows outside.
# Usage: in-chroot.sh ROOT COMMAND
set -eu
[ $# -eq 2 ] && [ -d "$1" ] || { echo "usage: in-chroot.sh ROOT COMMAND" >&2; exit 2; }
exec unshare --mount --propagation private sh -c '
    mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && mount --rbind /sys "$1/sys" &&
        mount -t tmpfs -o mode=1777 tmpfs "$1/tmp" || { echo "in-chroot: cannot mount in $1" >&2; exit 1; }
    exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 sh -c "$2"' \
    in-chroot "$1" "$2"
