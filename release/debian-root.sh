# shellcheck shell=sh
# Sourced by tools/in-debian.sh, release/fresh-root.sh and the newcomer test's Podman image:
# the one way a Debian root is made, and the sandbox that a command runs in inside one.

# make_debian_root [--simulate] VARIANT INCLUDE SUITE TARGET SOURCE...: mmdebstrap's root of
# SUITE (INCLUDE: packages beyond VARIANT's, comma-separated, or ""), from the apt SOURCE
# lines, in TARGET (- for a tarball on standard output). Its mounts are made in a mount
# namespace of its own, and its processes live in a PID namespace that dies with the caller,
# killed outright too. --simulate: apt's dry run, which fetches no package.
make_debian_root() {
    _mode=""
    [ "$1" != --simulate ] || { _mode=$1; shift; }
    _variant=$1 _include=$2
    shift 2
    setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child=SIGKILL --mount-proc \
        mmdebstrap --quiet ${_mode:+"$_mode"} --variant="$_variant" ${_include:+--include="$_include"} "$@"
}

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
