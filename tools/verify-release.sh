#!/bin/sh
# Tells whether a published VeskarnPatch.exe is this checkout's source, built: rebuilds the
# unsigned executable in build/verify-release with the release's preset and toolchain, takes
# the Authenticode signature off a copy of the published file (the file itself is never
# changed) and compares the two byte for byte. Also says who signed it and whether the
# signature verifies: against the system's certificate store, or against --ca FILE.
# Exit code: 0 when built from this source and any signature verifies; 1 when it is another
# build; 2 for bad input (not a PE image, no such file); 3 when it is this build but its
# signature does not verify.
# Usage: tools/verify-release.sh [--ca FILE] PUBLISHED.exe
set -u
usage() { echo "usage: tools/verify-release.sh [--ca FILE] PUBLISHED.exe" >&2; exit 2; }
absolute() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
ca=""
if [ "${1:-}" = "--ca" ]; then
    [ $# -ge 2 ] && [ -r "$2" ] || { echo "verify-release: cannot read the CA file ${2:-}" >&2; exit 2; }
    ca=$(absolute "$2")
    shift 2
fi
[ $# -eq 1 ] || usage
[ -f "$1" ] && [ -r "$1" ] || { echo "verify-release: $1: no such file, or not readable" >&2; exit 2; }
published=$(absolute "$1")

. "$(dirname "$0")/../tools/prelude.sh" >&2
. tools/signature.sh

# u16/u32 FILE OFFSET: a little-endian number in a file; empty past its end.
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
pe_header() {
    [ "$(od -An -c -N2 "$1" | tr -d ' ')" = "MZ" ] || return 1
    _pe=$(u32 "$1" 60)
    [ -n "$_pe" ] && [ "$(od -An -tx1 -j "$_pe" -N4 "$1" | tr -d ' ')" = "50450000" ] || return 1
    echo "$_pe"
}
# section_at FILE OFFSET: the part of a PE image that holds the byte at OFFSET.
section_at() {
    _pe=$(pe_header "$1") || { echo "the PE headers"; return; }
    _count=$(u16 "$1" $((_pe + 6)))
    _table=$((_pe + 24 + $(u16 "$1" $((_pe + 20)))))
    _first=""
    _i=0
    while [ "$_i" -lt "$_count" ]; do
        _entry=$((_table + 40 * _i))
        _raw=$(u32 "$1" $((_entry + 16)))
        _start=$(u32 "$1" $((_entry + 20)))
        if [ "$_raw" -gt 0 ]; then
            if [ -z "$_first" ] || [ "$_start" -lt "$_first" ]; then _first=$_start; fi
            if [ "$2" -ge "$_start" ] && [ "$2" -lt $((_start + _raw)) ]; then
                od -An -c -j "$_entry" -N8 "$1" | tr -d ' ' | sed 's/\\0//g'
                return
            fi
        fi
        _i=$((_i + 1))
    done
    if [ -n "$_first" ] && [ "$2" -lt "$_first" ]; then echo "the PE headers"; else echo "data past the last section"; fi
}

pe=$(pe_header "$published") || {
    echo "verify-release: $published is not a PE image (no MZ and PE headers)" >&2
    exit 2
}

# The checkout's unsigned executable, as the release target builds it.
build="$top/build/verify-release"
mkdir -p "$build"
echo "verify-release: building this checkout in $build" >&2
if ! { cmake --preset mingw -B "$build" -DBUILD_TESTING=OFF -DVESKARN_SIGNING_PFX= &&
       cmake --build "$build" --target VeskarnPatch -j "$(nproc)"; } >"$top/build/verify-release.log" 2>&1; then
    tail -n 20 "$top/build/verify-release.log" >&2
    echo "verify-release: the build failed (log: build/verify-release.log)" >&2
    exit 2
fi
rebuilt="$build/VeskarnPatch.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$published"
signed=0
signature_ok=1
set --
[ -z "$ca" ] || set -- -CAfile "$ca" -TSA-CAfile "$ca"
osslsigncode verify "$@" -in "$published" >"$work/verify.log" 2>&1
verify_rc=$?
if grep -q "No signature found" "$work/verify.log"; then
    echo "signer:           unsigned"
    echo "signature:        none"
else
    signed=1
    echo "signer:           $(signature_signer "$work/verify.log")"
    if [ $verify_rc -eq 0 ]; then
        echo "signature:        verifies against ${ca:-the system's certificate store}"
    else
        signature_ok=0
        echo "signature:        does not verify against ${ca:-the system's certificate store}: $(signature_problem "$work/verify.log")"
    fi
    # osslsigncode passes a signature whose timestamp does not verify: say so here.
    stamp=$(signature_timestamp "$work/verify.log")
    if [ "$stamp" = "no timestamp" ]; then
        echo "timestamp:        none"
    elif grep -q "Timestamp Server Signature verification: ok" "$work/verify.log"; then
        echo "timestamp:        $stamp, verifies"
    else
        echo "timestamp:        $stamp, does not verify against ${ca:-the system's certificate store}"
    fi
    image="$work/unsigned.exe"
    if ! osslsigncode remove-signature -in "$published" -out "$image" >"$work/remove.log" 2>&1; then
        echo "verify-release: cannot take the signature off $published: $(head -n 1 "$work/remove.log")" >&2
        exit 2
    fi
fi
echo "sha256 published: $(sha256sum "$published" | cut -d' ' -f1)"
echo "sha256 rebuilt:   $(sha256sum "$rebuilt" | cut -d" " -f1)"
[ $signed -eq 0 ] || echo "sha256 published, signature taken off: $(sha256sum "$image" | cut -d' ' -f1)"
echo "toolchain:        $(i686-w64-mingw32-gcc --version | head -n 1); $(i686-w64-mingw32-ld --version | head -n 1); $(i686-w64-mingw32-windres --version | head -n 1)"

if cmp -s "$image" "$rebuilt"; then
    if [ $signature_ok -eq 1 ]; then
        echo "verdict:          built from this source"
        exit 0
    fi
    echo "verdict:          built from this source, but its signature does not verify"
    exit 3
fi

# The first difference that is not the header's checksum, which follows from all the rest.
checksum=$((pe + 88))
first=$(cmp -l "$image" "$rebuilt" 2>/dev/null |
    awk -v lo="$checksum" -v hi=$((checksum + 3)) '{ o = $1 - 1; if (o < lo || o > hi) { print o; exit } }')
if [ -z "$first" ]; then
    a=$(stat -c %s "$image") b=$(stat -c %s "$rebuilt")
    first=$((a < b ? a : b))
    where="where the $([ "$a" -lt "$b" ] && echo published || echo rebuilt) image ends"
else
    where="in $(section_at "$image" "$first")"
fi
printf 'verdict:          NOT built from this source: the first difference is at offset %d (0x%x), %s\n' \
    "$first" "$first" "$where"
exit 1
