#!/bin/sh
# Usage: tools/in-debian.sh [--out DIR] RELEASE COMMAND [ARG...]
# Runs COMMAND, a path inside this project, in a minimal root of Debian RELEASE (a number, a
# codename, testing or unstable: the list in release/buildinfo.sh), on a fresh clone of this checkout with its
# uncommitted changes to tracked files. --out DIR: this machine's folder DIR is /srv/out inside, for files that go
# in or come out. The root is made once with mmdebstrap, from the Debian archive that this
# machine's apt sources name, and kept in /var/cache/veskarn/; the project's own set-up inside
# installs the rest. The clone stays in the root's /srv/checkout until the next run. COMMAND's
# output comes as it comes, and its exit code is this script's. Needs root or sudo.
#
# COMMAND runs as root, with root's capabilities so that apt works, in a bubblewrap sandbox
# whose / is the root (release/debian-root.sh): its mounts are never seen outside, and its PID
# namespace goes with this script however it ends, killed outright too, taking every process
# that COMMAND left.
set -eu

usage() {
    echo "usage: tools/in-debian.sh [--out DIR] RELEASE COMMAND [ARG...]; RELEASE: $(debian_known), a codename, testing or unstable" >&2
    exit 2
}
. "$(dirname "$0")/../release/buildinfo.sh"

out=""
if [ "${1:-}" = --out ]; then
    [ $# -ge 2 ] && [ -d "$2" ] || { echo "in-debian: --out needs a folder that exists" >&2; exit 2; }
    out=$(CDPATH='' cd "$2" && pwd)
    shift 2
fi
[ $# -ge 2 ] || usage
release=$(debian_suite "$1") || debian_unknown in-debian "$1"

if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" ${out:+--out "$out"} "$@"
fi
shift

top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
# mmdebstrap, bwrap and git, with the rest of what the project needs.
"$top/tools/setup.sh"

mirror=$(debian_mirror)
if [ -z "$mirror" ]; then
    echo "in-debian: no Debian archive in this machine's apt sources (apt-get indextargets); set VESKARN_DEBIAN_MIRROR" >&2
    exit 2
fi

source=$(debian_source "$mirror" "$release")
. "$top/release/debian-root.sh"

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
    rm -rf "$root" "$root.partial"
    if ! make_debian_root minbase "" "$release" "$root.partial" "$source" >"$root.log" 2>&1; then
        tail -n 20 "$root.log" >&2
        echo "in-debian: mmdebstrap failed; its whole log is $root.log" >&2
        rm -rf "$root.partial"
        exit 1
    fi
    # Testing drops a package now and then until its bugs are fixed (Wine, in Debian 14 on
    # 2026-12-21): as a testing machine is kept, unstable stands below it for those alone, at a
    # priority that never takes what testing has.
    if [ "$(debian_kind "$release")" = testing ]; then
        debian_source "$mirror" "$(debian_suite unstable)" >"$root.partial/etc/apt/sources.list.d/unstable.list"
        printf 'Package: *\nPin: release n=%s\nPin-Priority: 100\n' "$(debian_suite unstable)" \
            >"$root.partial/etc/apt/preferences.d/unstable"
    fi
    mv "$root.partial" "$root"
    touch "$root/.veskarn-complete"
fi

# A fresh clone of this checkout, with what its work tree changed in tracked files.
rm -rf "$root/srv/checkout"
git -c safe.directory='*' clone -q --no-hardlinks "$top" "$root/srv/checkout"
LC_ALL=C git -c safe.directory='*' -C "$top" diff --binary HEAD | git -C "$root/srv/checkout" apply --binary --allow-empty
echo "in-debian: running $* in Debian $release ($root/srv/checkout)"

# exec: a signal to this script is one to bwrap, whose sandbox dies with it (--die-with-parent).
root_sandbox "$root" "$out" "$@"
