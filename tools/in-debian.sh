#!/bin/sh
# Usage: tools/in-debian.sh [--out DIR] RELEASE COMMAND [ARG...]
# Runs COMMAND, a path inside this project, in a minimal root of Debian RELEASE (12, 13,
# bookworm or trixie), on a fresh clone of this checkout with its uncommitted changes to
# tracked files. --out DIR: this machine's folder DIR is /srv/out inside, for files that go
# in or come out. The root is made once with debootstrap, from the mirror that this machine's
# apt sources name, and kept in /var/cache/veskarn/; the project's own set-up inside installs
# the rest. The clone stays in the root's /srv/checkout until the next run. COMMAND's output
# comes as it comes, and its exit code is this script's. Needs root or sudo.
#
# The command runs in namespaces of its own: its mounts (/proc, /sys, /dev, /dev/pts,
# /dev/shm, /tmp) are never seen outside, and when it ends, fails or is interrupted, every
# process it left is killed and every mount is gone with them.
set -eu

usage() { echo "usage: tools/in-debian.sh [--out DIR] 12|13|bookworm|trixie COMMAND [ARG...]" >&2; exit 2; }

# --inside ROOT OUT COMMAND...: the namespaces' first process. Mounts what Wine and the tests
# need, runs COMMAND in the root as a child and returns its exit code; its end kills the rest.
if [ "${1:-}" = --inside ]; then
    root=$2 out=$3
    shift 3
    if [ -n "$out" ]; then
        mkdir -p "$root/srv/out"
        mount --bind "$out" "$root/srv/out"
    fi
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    set +e
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        ${TERM:+TERM="$TERM"} /bin/sh -c 'cd /srv/checkout && exec "$@"' in-debian "$@"
    exit $?
fi

out=""
if [ "${1:-}" = --out ]; then
    [ $# -ge 2 ] && [ -d "$2" ] || { echo "in-debian: --out needs a folder that exists" >&2; exit 2; }
    out=$(cd "$2" && pwd)
    shift 2
fi
[ $# -ge 2 ] || usage
case $1 in
12 | bookworm) release=bookworm ;;
13 | trixie) release=trixie ;;
*) usage ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" ${out:+--out "$out"} "$@"
fi
shift

top=$(cd "$(dirname "$0")/.." && pwd)
self="$top/tools/in-debian.sh"
# debootstrap and git, with the rest of what the project needs.
"$top/tools/setup.sh"

# The first Debian archive that this machine's apt sources name, in either format.
host_mirror() {
    suites='^(bookworm|trixie|forky|sid|stable|testing|unstable)(-updates)?$'
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v re="$suites" '
            /^[ \t]*$/ { if (uri != "" && ok) { print uri; found = 1; exit } uri = ""; ok = 0; next }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i ~ re) ok = 1 }
            END { if (!found && uri != "" && ok) print uri }' "$f"
    done
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed 's/\[[^]]*\]//' | awk -v re="$suites" '$1 == "deb" && $3 ~ re { print $2 }'
}
mirror=${VESKARN_DEBIAN_MIRROR:-$(host_mirror | head -n 1)}
if [ -z "$mirror" ]; then
    echo "in-debian: no Debian mirror in this machine's apt sources; set VESKARN_DEBIAN_MIRROR" >&2
    exit 2
fi

cache=/var/cache/veskarn
root="$cache/debian-$release"
mkdir -p "$cache"

# One run per root at a time: the clone and the root's packages are shared.
exec 9>"$root.lock"
if ! flock -w 3600 9; then
    echo "in-debian: waited an hour for another run in $root to end; giving up" >&2
    exit 1
fi

if [ ! -e "$root/.veskarn-complete" ]; then
    echo "in-debian: making a minimal Debian $release root in $root from $mirror"
    rm -rf "$root"
    # debootstrap mounts /proc and /sys in the root while it works: in a namespace of its own,
    # those mounts cannot outlive it.
    if ! unshare --mount --propagation private \
        debootstrap --variant=minbase "$release" "$root.partial" "$mirror" >"$root.log" 2>&1; then
        tail -n 20 "$root.log" >&2
        echo "in-debian: debootstrap failed; its whole log is $root.log" >&2
        rm -rf "$root.partial"
        exit 1
    fi
    mv "$root.partial" "$root"
    touch "$root/.veskarn-complete"
fi

# A fresh clone of this checkout, with what its work tree changed in tracked files.
rm -rf "$root/srv/checkout"
git -c safe.directory='*' clone -q --no-hardlinks "$top" "$root/srv/checkout"
git -c safe.directory='*' -C "$top" diff --binary HEAD | git -C "$root/srv/checkout" apply --binary --allow-empty
echo "in-debian: running $* in Debian $release ($root/srv/checkout)"

# The namespaces go when their first process goes; --kill-child takes that one with unshare,
# and --pdeathsig takes unshare with this shell, even when it is killed outright. The command
# runs in the background so that this shell can act on a signal at once.
setpriv --pdeathsig KILL \
    unshare --mount --pid --fork --kill-child --propagation private "$self" --inside "$root" "$out" "$@" &
child=$!

# Bounded: the kernel kills what is left in the namespace once its first process has gone.
wait_until_root_is_empty() {
    tries=0
    while :; do
        left=""
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" != "$root" ] || left="$left ${p#/proc/}"
        done
        [ -n "$left" ] || return 0
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "in-debian: processes$left still run in $root 10 s after the command ended" >&2
            return 1
        fi
        sleep 0.1
    done
}

trap 'kill -KILL $child 2>/dev/null; wait $child 2>/dev/null; wait_until_root_is_empty
      echo "in-debian: interrupted" >&2; exit 130' INT TERM HUP
set +e
wait $child
rc=$?
trap - INT TERM HUP
wait_until_root_is_empty || [ $rc -ne 0 ] || rc=1
exit $rc
