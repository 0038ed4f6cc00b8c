# shellcheck shell=sh
# Sourced by tools/in-debian.sh and release/fresh-root.sh: the sandbox that a command runs in
# inside a Debian root.

# root_sandbox ROOT OUT COMMAND [ARG...]: execs COMMAND as root, with root's capabilities so that
# apt works, in a bubblewrap sandbox whose / is ROOT and whose current folder is /srv/checkout
# (/ when there is none), with the folder OUT (none when "") as /srv/out. Its mounts (/proc,
# /sys, /dev, /dev/pts, /dev/shm, /tmp) are never seen outside, and its PID namespace goes with
# the caller however it ends, killed outright too, taking every process that COMMAND left.
# /proc is mounted inside, not by bwrap, which covers parts of the /proc it mounts: a /proc
# with covered parts keeps the project's own sandbox, within, from mounting one of its own.
root_sandbox() {
    _root=$1 _out=$2
    shift 2
    _cwd=/
    [ ! -d "$_root/srv/checkout" ] || _cwd=/srv/checkout
    set -- --chdir "$_cwd" /bin/sh -c 'mount -t proc proc /proc && exec "$@"' in-debian \
        /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 ${TERM:+TERM="$TERM"} "$@"
    if [ -n "$_out" ]; then
        mkdir -p "$_root/srv/out"
        set -- --bind "$_out" /srv/out "$@"
    fi
    [ ! -e /etc/resolv.conf ] || set -- --ro-bind /etc/resolv.conf /etc/resolv.conf "$@"
    exec bwrap --bind "$_root" / --dev /dev --perms 1777 --tmpfs /dev/shm --ro-bind /sys /sys --perms 1777 --tmpfs /tmp \
        --unshare-pid --die-with-parent --cap-add ALL "$@"
}
