#!/bin/sh
# Rebuilds a release in a fresh minimal Debian root of its own, made for it and deleted after,
# on an error and on Ctrl-C too: tools/verify-release.sh's way when neither this machine nor
# the cached root (tools/in-debian.sh) has the toolchain that its buildinfo records.
# OUT holds source.tar and buildinfo, snapshot-url (Debian's snapshot archive) and, optionally,
# keyring.gpg (the snapshot archive's keyring; Debian's archive keyring when there is none).
# The root holds the recorded toolchain at its exact versions and make, nothing more; it is
# made with mmdebstrap from the Debian archive alone when it still serves those versions, or
# with a state of the snapshot archive beside it: the one that the buildinfo's apt-lists-date
# names, then 12 hours later (the snapshot archive names a state by the time it took it,
# after the Date of the Release file it holds), then the one its machine-readable index (mr/)
# gives, which a buildinfo of format 1 needs. The snapshot source is checked through its
# signed Release file, with expiry dates ignored for it alone, as old states' have expired.
# release/rebuild.sh then builds there, in the sandbox of the Debian roots, once the toolchain
# there is checked to be the recorded one. Leaves OUT/VeskarnPatch.exe, and the snapshot
# state used in OUT/snapshot-state. Exit code: release/rebuild.sh's (0, 2, 4); 4 too when no
# root can be made with the recorded toolchain. Needs root or sudo.
# Usage: release/fresh-root.sh OUT
set -u
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: release/fresh-root.sh OUT" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" "$@"
fi
here=$(CDPATH='' cd "$(dirname "$0")" && pwd)
out=$(CDPATH='' cd "$1" && pwd)
. "$here/../roots/releases.sh"
. "$here/../roots/root.sh"
. "$here/buildinfo.sh"

# What the download's buildinfo says goes into sources lines and mmdebstrap's arguments only in
# the shapes of a state, of the toolchain's packages and of their versions.
buildinfo_packages_of "$out/buildinfo" | sort >"$out/toolchain-recorded"
# shellcheck disable=SC2086 # one word a package
known=$(printf '%s\n' $buildinfo_packages)
if grep -v -x '[a-z0-9][a-z0-9+.-]* [A-Za-z0-9.+~:-]*' "$out/toolchain-recorded" | grep . >"$out/unexpected" ||
    cut -d' ' -f1 "$out/toolchain-recorded" | grep -vxF "$known" >"$out/unexpected"; then
    echo "fresh-root: its buildinfo records what is no package of the toolchain: $(head -n 1 "$out/unexpected")" >&2
    exit 4
fi
suite=$(debian_suite "$(buildinfo_value "$out/buildinfo" debian-release)") ||
    { echo "fresh-root: its buildinfo names no Debian release that this project knows ($(debian_known))" >&2; exit 4; }
mirror=$(debian_mirror)
[ -n "$mirror" ] || { echo "fresh-root: no Debian archive in this machine's apt sources; set VESKARN_DEBIAN_MIRROR" >&2; exit 4; }
echo "$mirror" >"$out/mirror"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ ! -s "$out/keyring.gpg" ] || keyring="$out/keyring.gpg"
url=$(cat "$out/snapshot-url")
include="make,$(sed 's/ /=/' "$out/toolchain-recorded" | paste -sd, -)"

# The fresh root's folder in the roots' cache, locked by this run (roots/root.sh).
fresh_root_make || exit 4
root=$fresh_root
child=""
# shellcheck disable=SC2317,SC2329 # called by the traps
cleanup() {
    [ -z "$child" ] || { kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; }
    # OUT is the caller's, who came through sudo: what was made in it is the caller's too.
    chown -R --reference="$out" "$out" 2>/dev/null
    root_folder_remove "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# run COMMAND...: COMMAND in the background, waited for, so that a signal to this script is
# handled at once; it dies with this script (--pdeathsig), and its processes with it.
run() {
    setpriv --pdeathsig KILL "$@" &
    child=$!
    wait "$child"
    _rc=$?
    child=""
    return $_rc
}

# make_root: the root, from the archive and, when $state names one, that state of the snapshot
# archive; 1 when apt cannot get the recorded versions so, which a dry run (--simulate: the
# lists and the resolver, no package fetched) tells first, in seconds (roots/root.sh).
make_root() {
    set -- "$(debian_source "$mirror" "$suite")"
    if [ -n "$state" ]; then
        echo "fresh-root: the recorded toolchain from the snapshot archive, state $url/archive/debian/$state/" >&2
        set -- "$@" "deb [signed-by=$keyring check-valid-until=no] $url/archive/debian/$state/ $suite main"
    fi
    rm -rf "$root/fs" "$root/dry-run"
    # mmdebstrap's own temporary files (its gpg home) in the root's folder, which goes with it:
    # killed mid-way, it leaves them where it made them.
    mkdir -p "$root/tmp"
    # Only time rides on the dry run: without it the real run fails the same way, later.
    for _mode in --simulate ""; do
        _target="$root/fs"
        [ -z "$_mode" ] || _target="$root/dry-run"
        # shellcheck disable=SC2086 # no word, or one
        if ! run env TMPDIR="$root/tmp" sh -c '. "$1" && . "$2" && shift 2 && make_debian_root "$@"' sh "$here/../roots/releases.sh" "$here/../roots/root.sh" \
            $_mode minbase "$include" "$suite" "$_target" "$@" >"$out/mmdebstrap.log" 2>&1; then
            sed -n 's/^\(E\|W\|Err\):/  &/p' "$out/mmdebstrap.log" | head -n 3 >&2
            return 1
        fi
    done
}

state=""
echo "fresh-root: making a Debian $suite root with the recorded toolchain from $mirror" >&2
if ! make_root; then
    date=$(buildinfo_value "$out/buildinfo" apt-lists-date)
    found=""
    if from=$(snapshot_seconds "$date" 2>/dev/null); then
        for state in "$date" "$(date -u -d "@$((from + 43200))" +%Y%m%dT%H%M%SZ)"; do
            if make_root; then found=1; break; fi
        done
    else
        echo "fresh-root: its buildinfo names no state of the archive (apt-lists-date ${date:-not recorded}); asking $url/mr/" >&2
    fi
    if [ -z "$found" ]; then
        if state=$(python3 "$here/snapshot-state.py" "$url" "$(buildinfo_value "$out/buildinfo" architecture | grep . ||
            dpkg --print-architecture)" <"$out/toolchain-recorded" 2>"$out/snapshot-state.log") &&
            snapshot_seconds "$state" >/dev/null 2>&1; then
            make_root && found=1
        else
            sed 's/^/  /' "$out/snapshot-state.log" >&2
        fi
    fi
    if [ -z "$found" ]; then
        echo "fresh-root: neither the archive ($mirror) nor the snapshot archive ($url) serves the toolchain that built the release for Debian $suite:" >&2
        sed 's/^/  recorded /' "$out/toolchain-recorded" >&2
        exit 4
    fi
    echo "$url/archive/debian/$state/" >"$out/snapshot-state"
fi

# The builder, from this checkout, beside the root's own files.
mkdir -p "$root/fs/srv/builder/release" "$root/fs/srv/builder/roots"
cp "$here/rebuild.sh" "$here/buildinfo.sh" "$root/fs/srv/builder/release/"
cp "$here/../roots/releases.sh" "$root/fs/srv/builder/roots/"
rc=0
run sh -c '. "$1" && . "$2" && shift 2 && root_sandbox "$@"' sh "$here/../roots/releases.sh" "$here/../roots/root.sh" "$root/fs" "$out" \
    /srv/builder/release/rebuild.sh --toolchain /srv/out/buildinfo /srv/out/source.tar /srv/out || rc=$?
exit $rc
