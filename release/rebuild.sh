#!/bin/sh
# Turns a source and a toolchain into the unsigned VeskarnPatch.exe, as the release target
# builds it (the release's preset, no signing), wherever it runs: on a machine, in a cached
# Debian root, in a fresh one. Installs nothing.
#   SOURCE: a source folder, built in BUILD; or a tar of one, unpacked into BUILD/src and built
#   in BUILD/src/build. Either way the executable ends in BUILD/VeskarnPatch.exe.
#   --toolchain BUILDINFO: first, the toolchain's packages here must be exactly the ones that
#   BUILDINFO records, none missing, none more; both lists are left in BUILD (toolchain-here,
#   toolchain-recorded).
# Exit code: 0 built; 2 the build failed (the end of its log shown); 4 the toolchain here is not
# the recorded one (what differs shown).
# VESKARN_REBUILD_CACHE, for the verifier's tests alone, which rebuild one source many times: a
# folder of the test's own where a rebuild of a tar keeps its executable under the sha256 of the
# tar, this script and the toolchain here, and which a rebuild of the same three takes it from.
# Usage: release/rebuild.sh [--toolchain BUILDINFO] SOURCE BUILD
set -u
usage() { echo "usage: release/rebuild.sh [--toolchain BUILDINFO] SOURCE BUILD" >&2; exit 2; }
# The script's own folder, without a dirname for each file it reads.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
. "$here/../roots/releases.sh"
. "$here/buildinfo.sh"
buildinfo=""
if [ "${1:-}" = --toolchain ]; then
    [ $# -ge 2 ] && [ -r "$2" ] || usage
    buildinfo=$2
    shift 2
fi
[ $# -eq 2 ] || usage
source=$1 build=$2
mkdir -p "$build" || exit 2

if [ -n "$buildinfo" ]; then
    host_packages | sort >"$build/toolchain-here"
    buildinfo_packages_of "$buildinfo" | sort >"$build/toolchain-recorded"
    if ! cmp -s "$build/toolchain-here" "$build/toolchain-recorded"; then
        echo "rebuild: the toolchain here (Debian $(host_debian_release)) is not the one that built the release:" >&2
        _tab=$(printf '\t')
        sed "s/ /$_tab/" "$build/toolchain-recorded" >"$build/recorded.tsv"
        sed "s/ /$_tab/" "$build/toolchain-here" >"$build/here.tsv"
        join -t "$_tab" -a 1 -a 2 -e "not installed" -o 0,1.2,2.2 "$build/recorded.tsv" "$build/here.tsv" |
            awk -F "$_tab" '$2 != $3 { printf "  %-36s recorded %-28s here %s\n", $1, $2, $3 }' >&2
        exit 4
    fi
fi

key=""
if [ -n "${VESKARN_REBUILD_CACHE:-}" ] && [ -f "$source" ]; then
    key=$({ sha256sum <"$source" && sha256sum <"$0" && host_packages; } | sha256sum | cut -c1-64) || key=""
    if [ -n "$key" ] && [ -s "$VESKARN_REBUILD_CACHE/$key.exe" ]; then
        cp "$VESKARN_REBUILD_CACHE/$key.exe" "$build/VeskarnPatch.exe" || exit 2
        echo "rebuild: the same source and toolchain as a rebuild before it in $VESKARN_REBUILD_CACHE; its executable taken" >&2
        exit 0
    fi
fi
if [ -f "$source" ]; then
    rm -rf "$build/src"
    mkdir -p "$build/src" && tar -C "$build/src" -xf "$source" || { echo "rebuild: cannot unpack $source" >&2; exit 2; }
    tree="$build/src" out="$build/src/build"
else
    tree=$source out=$build
fi
if ! { cmake --preset mingw -S "$tree" -B "$out" -DBUILD_TESTING=OFF -DVESKARN_SIGNING_PFX= \
           -DVESKARN_SIGNING_PKCS11_MODULE= -DVESKARN_SIGNING_KEY= &&
       cmake --build "$out" --target VeskarnPatch -j "$(nproc)"; } >"$out.log" 2>&1; then
    tail -n 20 "$out.log" >&2
    echo "rebuild: the build in $out failed (log: $out.log)" >&2
    exit 2
fi
[ "$out" = "$build" ] || cp "$out/VeskarnPatch.exe" "$build/VeskarnPatch.exe" || exit 2
if [ -n "$key" ]; then
    mkdir -p "$VESKARN_REBUILD_CACHE" && cp "$build/VeskarnPatch.exe" "$VESKARN_REBUILD_CACHE/$key.exe.$$" &&
        mv "$VESKARN_REBUILD_CACHE/$key.exe.$$" "$VESKARN_REBUILD_CACHE/$key.exe" || rm -f "$VESKARN_REBUILD_CACHE/$key.exe.$$"
fi
