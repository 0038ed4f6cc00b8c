#!/bin/sh
# Runs COMMAND, a line for sh, as root in a chroot of the Debian root ROOT, as Debian's own
# tools make one (/proc, /dev and /sys mounted, a /tmp), with a fresh login's environment, on a
# host whose mounts are shared, as systemd makes them. That host is a mount namespace of this
# script's, so that the machine is not touched: there every mount is made shared, then ROOT is
# made a private mount of its own, as the sandbox's line tells a user to do; with --shared it is
# left a plain folder on the shared mount, where a mount made in the chroot shows outside.
# From that namespace, outside the chroot, it watches while COMMAND runs and for 5 s after it
# ends, Ctrl-C included, for any mount that was not there before COMMAND: one seen makes it
# say so and exit 99. Otherwise its exit code is COMMAND's.
# Usage: in-chroot.sh [--shared] ROOT COMMAND
set -eu
shape=private
if [ "${1:-}" = --shared ]; then shape=shared; shift; fi
[ $# -eq 2 ] && [ -d "$1" ] || { echo "usage: in-chroot.sh [--shared] ROOT COMMAND" >&2; exit 2; }
exec unshare --mount --propagation private sh -c '
    set -eu
    root=$1 command=$2 shape=$3
    mount --make-rshared /
    if [ "$shape" = private ]; then
        mount --rbind "$root" "$root" && mount --make-rprivate "$root"
    fi
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --rbind /sys "$root/sys" &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" || { echo "in-chroot: cannot mount in $root" >&2; exit 1; }
    before=$(cat /proc/self/mountinfo)
    seen=$(mktemp)
    # look: adds to $seen the lines of mountinfo that were not there before COMMAND, for mount
    # points in the chroot: the only places where its processes can mount anything.
    at=$(printf "%s" "$root" | sed "s/ /\\\\040/g")
    look() {
        printf "%s\n" "$before" | grep -vxF -f - /proc/self/mountinfo |
            at=$at awk "index(\$5, ENVIRON[\"at\"] \"/\") == 1 || \$5 == ENVIRON[\"at\"]" >>"$seen" || :
    }
    (while :; do look; sleep 0.2; done) &
    watcher=$!
    # A handler, not an ignored signal, which COMMAND would inherit: Ctrl-C reaches COMMAND,
    # and this shell goes on to look after it.
    trap : INT TERM HUP
    rc=0
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 sh -c "$command" || rc=$?
    tries=0
    while [ $tries -lt 25 ]; do look; sleep 0.2; tries=$((tries + 1)); done
    kill $watcher 2>/dev/null || :
    wait $watcher 2>/dev/null || :
    if [ -s "$seen" ]; then
        echo "in-chroot: outside the chroot, the run made these mounts:" >&2
        sort -u "$seen" >&2
        rm -f "$seen"
        exit 99
    fi
    rm -f "$seen"
    exit $rc' in-chroot "$1" "$2" "$shape"
