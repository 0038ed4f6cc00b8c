#!/bin/sh
# Usage: tools/in-debian.sh [--out DIR] RELEASE COMMAND [ARG...]
# Runs COMMAND, a path inside this project, in a minimal root of Debian RELEASE (a number, a
# codename, stable, testing or unstable: the table in roots/releases.sh), on a fresh clone of
# this checkout with what its work tree changed and added (harness/checkout.sh). --out DIR:
# this machine's folder DIR is /srv/out inside, for files that go in or come out. The root is made once with mmdebstrap, from the Debian archive that this
# machine's apt sources name, and kept (roots/root.sh); the project's own set-up inside
# installs the rest. The clone stays in the root's /srv/checkout until the next run. COMMAND's
# output comes as it comes, and its exit code is this script's. Needs root or sudo.
#
# COMMAND runs as root, with root's capabilities so that apt works, in a bubblewrap sandbox
# whose / is the root (roots/root.sh): its mounts are never seen outside, and its PID
# namespace goes with this script however it ends, killed outright too, taking every process
# that COMMAND left.
set -eu

usage() {
    echo "usage: tools/in-debian.sh [--out DIR] RELEASE COMMAND [ARG...]; RELEASE: $(debian_known), a codename, stable, testing or unstable"
}
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
. "$top/harness/checkout.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
case ${1:-} in
-h | --help)
    sed -n '3,9s/^# //p' "$0"
    usage
    exit 0 ;;
--out) ;;
-*) echo "in-debian: no such option: $1" >&2; usage >&2; exit 2 ;;
esac

out=""
if [ "${1:-}" = --out ]; then
    [ $# -ge 2 ] && [ -d "$2" ] || { echo "in-debian: --out needs a folder that exists" >&2; exit 2; }
    out=$(CDPATH='' cd "$2" && pwd)
    shift 2
fi
[ $# -ge 2 ] || { usage >&2; exit 2; }
release=$(debian_suite "$1") || debian_unknown in-debian "$1"

if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" ${out:+--out "$out"} "$@"
fi
shift

# mmdebstrap, bwrap and git, with the rest of what the project needs.
"$top/tools/setup.sh"

mirror=$(debian_mirror)
if [ -z "$mirror" ]; then
    echo "in-debian: no Debian archive in this machine's apt sources (apt-get indextargets); set VESKARN_DEBIAN_MIRROR" >&2
    exit 2
fi
root=$(debian_root "$release")
debian_root_lock "$release" || exit 1
debian_root_ready "$release" "$mirror" || exit 1

clone_checkout "$top" "$root/srv/checkout"
echo "in-debian: running $* in Debian $release ($root/srv/checkout)"

# exec: a signal to this script is one to bwrap, whose sandbox dies with it (--die-with-parent).
root_sandbox "$root" "$out" "$@"
