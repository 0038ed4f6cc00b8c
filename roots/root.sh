# shellcheck shell=sh
# Sourced, after roots/releases.sh, by whatever makes or enters a Debian root: where the roots
# live, the one way a root is made, the cached root of each release (made once, under a lock,
# and made again when the table's row it was made under has changed), and the sandbox that a
# command runs in inside one.

# The cached roots, one a release (debian-CODENAME), and the fresh ones of rebuilds (rebuild.*).
debian_cache=/var/cache/veskarn

# debian_root SUITE: the cached root of SUITE (a codename).
debian_root() { echo "$debian_cache/debian-$1"; }

# debian_root_cached SUITE: whether SUITE's cached root is whole and made under its row of today.
debian_root_cached() { [ "$(cat "$(debian_root "$1")/.veskarn-complete" 2>/dev/null)" = "row: $(debian_row "$1")" ]; }

# fresh_root_make: a fresh root's folder in the cache, rebuild.XXXXXX, for one rebuild, in
# $fresh_root, locked by this script (on fd 7) until it ends; first removes each one that no run
# holds (its check was killed outright) and that shows no mount here. Fails when none can be made.
fresh_root_make() {
    mkdir -p "$debian_cache" || return 1
    for _stale in "$debian_cache"/rebuild.*; do
        [ -d "$_stale" ] && [ -z "$(find "$_stale" -maxdepth 0 -mmin -1)" ] || continue
        if flock -n "$_stale/.lock" true 2>/dev/null && ! grep -qF " $_stale" /proc/self/mountinfo; then
            rm -rf "$_stale"
        fi
    done
    fresh_root=$(mktemp -d "$debian_cache/rebuild.XXXXXX") || return 1
    exec 7>"$fresh_root/.lock"
    flock 7
}

# root_folder_remove ROOT: ROOT, a root's folder, removed. Its mounts are in namespaces of their
# own: one seen here means something went wrong, and rm would go through it, so it is left,
# saying so.
root_folder_remove() {
    if grep -qF " $1" /proc/self/mountinfo; then
        echo "roots: $1 has mounts on this machine; not removing it" >&2
        return 1
    fi
    rm -rf "$1"
}

# debian_root_lock SUITE: holds SUITE's root for this script (on fd 9) until it ends: one run
# per root at a time, since its clone and its packages are shared. Waits an hour at most.
debian_root_lock() {
    mkdir -p "$debian_cache"
    exec 9>"$(debian_root "$1").lock"
    flock -w 3600 9 || { echo "roots: waited an hour for another run in $(debian_root "$1") to end; giving up" >&2; return 1; }
}

# debian_root_remove SUITE: SUITE's cached root and its log removed, under its lock (at most an
# hour's wait), saying so; 1 when it cannot be.
debian_root_remove() {
    (
        debian_root_lock "$1" || exit 1
        root_folder_remove "$(debian_root "$1")" || exit 1
        rm -f "$(debian_root "$1").log"
        echo "roots: removed $(debian_root "$1")"
    )
}

# debian_root_ready SUITE MIRROR: SUITE's cached root, made from MIRROR when there is none or
# when it was made under another row of the table (a pin that no longer applies, say), saying
# which. Its lock is held (debian_root_lock).
debian_root_ready() {
    _root=$(debian_root "$1")
    debian_root_cached "$1" && return 0
    if [ -e "$_root/.veskarn-complete" ]; then
        echo "roots: $_root was made under another row of roots/releases.sh ($(head -c 200 "$_root/.veskarn-complete" | tr '\n' ' ')); making it again under \"$(debian_row "$1")\""
    fi
    echo "roots: making a minimal Debian $1 root in $_root from $2"
    rm -rf "$_root" "$_root.partial" "$_root.tmp"
    # mmdebstrap's own temporary files (its gpg home) beside the root: killed mid-way, it leaves
    # them where it made them, and the next try removes them.
    if ! mkdir "$_root.tmp" || ! TMPDIR="$_root.tmp" make_debian_root --lean minbase "" "$1" "$_root.partial" "$(debian_source "$2" "$1")" >"$_root.log" 2>&1; then
        tail -n 20 "$_root.log" >&2
        echo "roots: mmdebstrap failed; its whole log is $_root.log" >&2
        rm -rf "$_root.partial" "$_root.tmp"
        return 1
    fi
    rm -rf "$_root.tmp"
    # A suite that drops a package now and then until its bugs are fixed (testing dropped Wine on
    # 2026-12-21) has another below it for those alone, at a priority that never takes what it has.
    _borrow=$(debian_column "$1" borrow)
    if [ "$_borrow" != - ]; then
        debian_source "$2" "$_borrow" >"$_root.partial/etc/apt/sources.list.d/$_borrow.list"
        printf 'Package: *\nPin: release n=%s\nPin-Priority: 100\n' "$_borrow" >"$_root.partial/etc/apt/preferences.d/$_borrow"
    fi
    # A root is kept between runs: what apt fetches into it goes once installed, about 700 MB,
    # and apt keeps no caches of its lists, 130 MB, which it makes again in a second.
    apt_keeps_no_debs >"$_root.partial/etc/apt/apt.conf.d/99veskarn-keep-no-debs"
    rm -f "$_root.partial"/var/cache/apt/*.bin
    mv "$_root.partial" "$_root"
    echo "row: $(debian_row "$1")" >"$_root/.veskarn-complete"
}

# apt_keeps_no_debs: apt's configuration for a root or an image that is kept: no package it
# fetched once installed, and no cache of its lists.
apt_keeps_no_debs() { printf 'APT::Keep-Downloaded-Packages "false";\nDir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n'; }

# debian_lean_paths: what dpkg leaves out of a lean root or image, a dpkg.cfg line each: the
# documentation, the manuals and the translations of every package, which no check reads (the
# tools' words are read in LC_ALL=C); locale-gen's aliases stay. The Containerfile writes them
# into its image too.
debian_lean_paths='path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/locale/*
path-include=/usr/share/locale/locale.alias'

# make_debian_root [--simulate] [--lean] [--image] VARIANT INCLUDE SUITE TARGET SOURCE...:
# mmdebstrap's root of SUITE (INCLUDE: packages beyond VARIANT's, comma-separated, or ""), from
# the apt SOURCE lines, in TARGET (- for a tarball on standard output). Its mounts are made in
# a mount namespace of its own, and its processes live in a PID namespace that dies with the
# caller, killed outright too. --simulate: apt's dry run, which fetches no package. --lean: dpkg
# leaves out debian_lean_paths of every package installed in it, then and later. --image: apt in
# it keeps no package once installed, as in Debian's images on the registries (their
# docker-clean), which a container's commit would otherwise carry.
make_debian_root() {
    _mode="" _lean="" _image=""
    [ "$1" != --simulate ] || { _mode=$1; shift; }
    [ "$1" != --lean ] || { _lean=1; shift; }
    [ "$1" != --image ] || { _image="$(apt_keeps_no_debs)"; shift; }
    _variant=$1 _include=$2
    shift 2
    # One --dpkgopt a line of debian_lean_paths, its * left to dpkg.
    _dpkgopts=""
    [ -z "$_lean" ] || _dpkgopts=$(printf '%s\n' "$debian_lean_paths" | sed 's/^/--dpkgopt=/')
    (
        set -f
        IFS='
'
        # shellcheck disable=SC2086 # one word a line
        exec setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child=SIGKILL --mount-proc \
            mmdebstrap --quiet ${_mode:+"$_mode"} --variant="$_variant" ${_include:+--include="$_include"} $_dpkgopts \
            ${_image:+"--customize-hook=printf '%s\\n' '$_image' >\"\$1/etc/apt/apt.conf.d/docker-clean\""} "$@"
    )
}

# debian_roots_tidy SUITE: what a run in SUITE's root leaves that CI need not keep: its clone's
# Wine prefixes (the lanes', 1.9 GB, and the demo's), and every file of /usr that another
# cached root holds the same (name, bytes, mode, owner and time: the same package's, 2.5 GB
# between testing and unstable), which becomes one file (util-linux's hardlink). dpkg replaces
# a file by renaming a new one over it, which parts the two again. Holds the root's lock
# meanwhile. Says what it saved; never fails, and does nothing where the cache is not this
# user's to change.
debian_roots_tidy() {
    [ -w "$debian_cache" ] || return 0
    (
        debian_root_lock "$1" || exit 0
        _root=$(debian_root "$1")
        rm -rf "$_root"/srv/checkout/build/wine-win* "$_root"/srv/checkout/build/demo/wineprefix 2>/dev/null || :
        set --
        for _other in "$debian_cache"/debian-*; do
            [ -d "$_other/usr" ] && [ -e "$_other/.veskarn-complete" ] && set -- "$@" "$_other/usr"
        done
        [ $# -ge 2 ] || exit 0
        LC_ALL=C hardlink -f -s 4096 "$@" 2>/dev/null |
            awk -v r="$_root" '/^Saved:/ { $1 = ""; print "roots: tidied " r "; the cached roots now share" $0 " more" }' || :
    )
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
