#!/bin/sh
# Tells whether a published VeskarnPatch.exe is this project's source, built: rebuilds the
# unsigned executable, takes the Authenticode signature off a copy of the published file (the
# file itself is never changed) and compares the two byte for byte. Also says who signed it,
# and whether that is the publisher (--publisher CERT.pem, else the certificate that the
# checkout's release/publisher.pem holds), whether the signature verifies (against the system's
# certificate store, or --ca FILE) and is the only one, and when it was timestamped.
# With the release's buildinfo (--buildinfo FILE, or PUBLISHED.buildinfo beside it), it builds
# the commit that the buildinfo names, taken from this checkout's history whatever the work
# tree holds (this work tree when it names none: a release built from a source archive), with
# the toolchain it names (release/rebuild.sh): on this machine when its
# packages have those versions, otherwise in the cached root of the Debian release it names
# (one of roots/releases.sh's; tools/in-debian.sh) when that has them, otherwise in a fresh root of that
# release made for the check and deleted after (release/fresh-root.sh). Without one, it builds
# this checkout in build/verify-release with this machine's toolchain.
# Exit code: 0 when built from this source and any signature is the publisher's one word; 1
# when it is another build; 2 for bad input (not a PE image, no such file, a commit not in this
# checkout); 3 when it is this build but its signature is not that (another signer, a second
# signature, an unsigned attribute, a timestamp that does not verify or is missing where the
# publisher's are timestamped), or the download is not the file that its buildinfo records as
# published; 4 when the toolchain that the
# buildinfo names cannot be had here, so that nothing can be said. A commit named and no git
# checkout here is bad input too.
# When the archive no longer serves the recorded versions, the fresh root takes them from Debian's
# snapshot archive (VESKARN_SNAPSHOT_URL, https://snapshot.debian.org by default), at the state
# that the buildinfo's apt-lists-date names, trusting the keyring --keyring FILE (Debian's
# archive keyring by default); the verdict then names that state.
# Usage: tools/verify-release.sh [--ca FILE] [--publisher CERT.pem] [--buildinfo FILE] [--keyring FILE] PUBLISHED.exe
set -u
usage() { echo "usage: tools/verify-release.sh [--ca FILE] [--publisher CERT.pem] [--buildinfo FILE] [--keyring FILE] PUBLISHED.exe" >&2; exit 2; }
absolute() { (CDPATH='' cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
. "$(dirname "$0")/../roots/releases.sh"
. "$(dirname "$0")/../roots/root.sh"
. "$(dirname "$0")/../release/buildinfo.sh"

ca="" buildinfo="" keyring="" publisher=""
snapshot_url=${VESKARN_SNAPSHOT_URL:-https://snapshot.debian.org}
case $snapshot_url in
http://?* | https://?*) ;;
*) echo "verify-release: VESKARN_SNAPSHOT_URL must be an http:// or https:// address: $snapshot_url" >&2; exit 2 ;;
esac
case $snapshot_url in
*[!A-Za-z0-9:/._~%@+-]*) echo "verify-release: VESKARN_SNAPSHOT_URL holds a character that no address of an archive needs: $snapshot_url" >&2; exit 2 ;;
esac
while [ $# -gt 1 ]; do
    case $1 in
    --keyring)
        [ -r "$2" ] || { echo "verify-release: cannot read the keyring $2" >&2; exit 2; }
        keyring=$(absolute "$2") ;;
    --ca)
        [ -r "$2" ] || { echo "verify-release: cannot read the CA file $2" >&2; exit 2; }
        ca=$(absolute "$2") ;;
    --buildinfo)
        [ -r "$2" ] || { echo "verify-release: cannot read the buildinfo $2" >&2; exit 2; }
        buildinfo=$(absolute "$2") ;;
    --publisher)
        [ -r "$2" ] || { echo "verify-release: cannot read the publisher's certificate $2" >&2; exit 2; }
        publisher=$(absolute "$2") ;;
    *) usage ;;
    esac
    shift 2
done
[ $# -eq 1 ] || usage
[ -f "$1" ] && [ -r "$1" ] || { echo "verify-release: $1: no such file, or not readable" >&2; exit 2; }
published=$(absolute "$1")
[ -n "$buildinfo" ] || [ ! -r "$published.buildinfo" ] || buildinfo="$published.buildinfo"

. "$(dirname "$0")/../harness/prelude.sh" >&2
. release/signature.sh

# The publisher's anchor: --publisher, else the certificate that the checkout's
# release/publisher.pem holds, when its publisher has filled it in.
[ -n "$publisher" ] || ! grep -q -- '-----BEGIN CERTIFICATE-----' "$top/release/publisher.pem" 2>/dev/null ||
    publisher="$top/release/publisher.pem"
if [ -n "$publisher" ] && [ -z "$(certificate_fingerprint "$publisher")" ]; then
    echo "verify-release: $publisher holds no certificate that OpenSSL can read (PEM)" >&2
    exit 2
fi

objdump=i686-w64-mingw32-objdump
# section_at FILE OFFSET: the part of a PE image that holds the byte at OFFSET, by objdump's
# section table; a section's raw data runs on, padded to the file alignment, to the next one's.
section_at() {
    _align=$((0x$(LC_ALL=C "$objdump" -p "$1" | awk '$1 == "FileAlignment" { print $2 }')))
    LC_ALL=C "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { s = $6 " " $3 " " $2; getline; if (/CONTENTS/) print s }' | sort | {
        _where="the PE headers" _end=""
        while read -r _start _size _name; do
            if [ "$2" -lt $((0x$_start)) ]; then _end=""; break; fi
            _where=$_name
            _end=$(((0x$_start + 0x$_size + _align - 1) / _align * _align))
        done
        if [ -n "$_end" ] && [ "$2" -ge "$_end" ]; then echo "data past the last section"; else echo "$_where"; fi
    }
}

# diffoscope_report A B REPORT: diffoscope's text report of how the images differ, within
# 120 s; says where it is, or why there is none.
diffoscope_report() {
    if ! command -v diffoscope >/dev/null; then
        echo "report:           none: diffoscope is not installed (Debian's diffoscope-minimal)"
        return
    fi
    mkdir -p "$(dirname "$3")" 2>/dev/null && rm -f "$3" || {
        echo "report:           none: cannot write $3"
        return
    }
    _rc=0
    LC_ALL=C timeout 120 diffoscope --text "$3" "$1" "$2" >"$work/diffoscope.log" 2>&1 || _rc=$?
    if [ $_rc -eq 1 ] && [ -s "$3" ]; then
        echo "report:           $3 (diffoscope, the published image against the rebuilt one)"
    elif [ $_rc -eq 124 ]; then
        echo "report:           none: diffoscope took more than 120 s"
    else
        echo "report:           none: diffoscope exited $_rc: $(tail -n 1 "$work/diffoscope.log")"
    fi
}

format=$(LC_ALL=C "$objdump" -f "$published" 2>/dev/null | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || {
    echo "verify-release: $published is not a PE image ($objdump reads it as ${format:-a format it does not know})" >&2
    exit 2
}

# published_difference FILE LOG: where FILE, whose code bytes are the rebuild's, can differ from
# the file published: in what signing adds, as FILE's own parts tell (LOG: osslsigncode verify's).
published_difference() {
    _where=""
    if grep -q '^Calculated PE checksum' "$2"; then
        _where="in its header's checksum, $(sed -n 's/^Current PE checksum *: *\([0-9A-Fa-f]*\).*/\1/p' "$2"), which is not the file's, $(sed -n 's/^Calculated PE checksum *: *\([0-9A-Fa-f]*\).*/\1/p' "$2")"
    fi
    if pe_certificate "$1"; then
        _len=$(le "$1" "$_at" 4)
        [ $((_len % 8)) -eq 0 ] || _where="${_where:+$_where, and }in its WIN_CERTIFICATE's length, $_len, which is no multiple of 8"
        [ -n "$_where" ] || _where="in its signature or certificate table ($_table bytes at offset $_at), which hold no code"
    fi
    echo "${_where:-in what signing adds to an image}"
}

. harness/scratch.sh
work="" && scratch_dir work
# cannot_check WHY: the verdict when the recorded toolchain cannot be had here; says nothing
# of the download either way.
cannot_check() {
    echo "verdict:          cannot check here: $1"
    exit 4
}
# rebuilt_or_refused RC WHY: a root's rebuild either built (0), failed to build (2) or had
# another toolchain (4); any other exit code is the root's own failure, told as WHY.
rebuilt_or_refused() { [ "$1" -eq 0 ] || [ "$1" -eq 4 ] || [ "$1" -eq 2 ] || cannot_check "$2"; }
if [ -n "$buildinfo" ]; then
    # The recorded commit, built with the recorded toolchain.
    commit=$(buildinfo_value "$buildinfo" source-commit)
    release=$(buildinfo_value "$buildinfo" debian-release)
    case $commit in
    [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]*) ;;
    *) commit="" ;;
    esac
    out="$work/out"
    mkdir -p "$out"
    if [ -z "$commit" ]; then
        echo "source:           this work tree, with the toolchain recorded: $(basename "$buildinfo") names no" \
             "source commit (built outside a git checkout, from a source archive say), so the verdict is" \
             "of this tree, not of a commit"
        tar -C "$top" --exclude=./build --exclude=./.git -cf "$out/source.tar" . ||
            { echo "verify-release: cannot pack $top to rebuild it" >&2; exit 2; }
    elif ! git_checkout "$top"; then
        echo "verify-release: the release was built from commit $commit, and $top is not a git checkout" \
             "to take it from; run this from a clone of the project (or, to check this tree with this" \
             "machine's toolchain, with no buildinfo beside the download)" >&2
        exit 2
    elif ! source_git "$top" cat-file -e "$commit^{commit}" 2>/dev/null; then
        echo "verify-release: the release was built from commit $commit, which is not in this checkout's" \
             "history; fetch it (git fetch origin $commit, or the branch or tag that holds it) and run again" >&2
        exit 2
    fi
    if [ "$(buildinfo_value "$buildinfo" source-tree)" = modified ]; then
        echo "verify-release: WARNING: its buildinfo says the release was built from a work tree with" \
             "uncommitted changes to $commit; no checkout can rebuild those" >&2
    fi
    [ -z "$commit" ] || source_git "$top" archive --format=tar -o "$out/source.tar" "$commit"
    cp "$buildinfo" "$out/buildinfo"
    printf '%s\n' "${snapshot_url%/}" >"$out/snapshot-url"
    [ -z "$keyring" ] || cp "$keyring" "$out/keyring.gpg"
    # Here when this machine has the recorded toolchain; else in the cached root of its Debian
    # release, when there is one with it; else in a fresh root of its own. A check changes no
    # cached root.
    rebuilt_where="on this machine"
    rc=0
    release/rebuild.sh --toolchain "$out/buildinfo" "$out/source.tar" "$out" >&2 || rc=$?
    if [ $rc -eq 4 ] && suite=$(debian_suite "$release"); then
        if [ -e "$(debian_root "$suite")/.veskarn-complete" ]; then
            rebuilt_where="in a minimal Debian $release root"
            echo "verify-release: rebuilding in the cached Debian $release root (tools/in-debian.sh)" >&2
            rc=0
            # shellcheck disable=SC2016 # expanded in the root; OUT stays the caller's
            "$top/tools/in-debian.sh" --out "$out" "$release" sh -c 'release/rebuild.sh "$@"; rc=$?
                chown -R --reference=/srv/out /srv/out; exit $rc' sh --toolchain /srv/out/buildinfo /srv/out/source.tar /srv/out >&2 || rc=$?
            rebuilt_or_refused $rc "the cached Debian $release root could not be used here (tools/in-debian.sh exited $rc; it needs root or sudo)"
        fi
        if [ $rc -eq 4 ]; then
            rebuilt_where="in a fresh Debian $release root of its own"
            echo "verify-release: rebuilding in a fresh Debian $release root of its own (release/fresh-root.sh)" >&2
            rc=0
            release/fresh-root.sh "$out" >&2 || rc=$?
            rebuilt_or_refused $rc "no Debian $release root could be made here (release/fresh-root.sh exited $rc; it needs root or sudo, and the Debian mirror)"
        fi
    elif [ $rc -eq 4 ]; then
        cannot_check "it was built on Debian $release; this machine has not that toolchain, and this project knows no such release to make a root of ($(debian_known))"
    fi
    [ $rc -ne 4 ] ||
        cannot_check "neither the Debian archive ($(cat "$out/mirror" 2>/dev/null || echo "this machine's mirror")) nor the snapshot archive ($snapshot_url) serves the toolchain that built it for Debian $release (versions above)"
    snapshot_state=""
    [ ! -s "$out/snapshot-state" ] || snapshot_state=$(cat "$out/snapshot-state")
    [ $rc -eq 0 ] || exit $rc
    rebuilt="$out/VeskarnPatch.exe"
    [ -z "$snapshot_state" ] || rebuilt_where="$rebuilt_where, its toolchain from the snapshot archive at $snapshot_state"
    toolchain="recorded in $(basename "$buildinfo"), rebuilt $rebuilt_where: $(grep -m 1 '^g++-mingw' "$out/toolchain-recorded" || head -n 1 "$out/toolchain-recorded")"
else
    # This checkout's unsigned executable, as the release target builds it.
    build="$top/build/verify-release"
    echo "verify-release: building this checkout in $build" >&2
    release/rebuild.sh "$top" "$build" || exit 2
    rebuilt="$build/VeskarnPatch.exe"
    toolchain="$(i686-w64-mingw32-gcc --version | head -n 1); $(i686-w64-mingw32-ld --version | head -n 1); $(i686-w64-mingw32-windres --version | head -n 1)"
fi

image="$published"
signed=0
signature_ok=1
verify_signature "$ca" "$published" "$work/verify.log"
verify_rc=$?
if grep -q "No signature found" "$work/verify.log"; then
    echo "signer:           unsigned"
    echo "signature:        none"
else
    signed=1
    trusted="$ca"
    [ -n "$trusted" ] || trusted="the system's certificate store${SSL_CERT_FILE:+ ($SSL_CERT_FILE)}"
    signature_names "$published" "$work"
    signer=$(signature_signer "$work")
    if [ -z "$publisher" ]; then
        echo "signer:           $signer (nobody vouched for this signer: no --publisher, and release/publisher.pem names none)"
    elif [ -s "$work/signer.pem" ] && [ "$(certificate_fingerprint "$work/signer.pem")" = "$(certificate_fingerprint "$publisher")" ]; then
        echo "signer:           $signer, the publisher of $publisher"
    else
        signature_ok=0
        echo "signer:           $signer, NOT the publisher of $publisher, $(certificate_subject "$publisher")"
    fi
    # Every signature on the file is counted: one more, in the table or nested, is someone else's word.
    others=$( { certificate_table_extra "$published"; signature_others "$work"; } | paste -sd';' - | sed 's/;/; /g')
    if [ -n "$others" ]; then
        signature_ok=0
        echo "signature:        not the publisher's whole word: $others"
    elif [ $verify_rc -eq 0 ]; then
        echo "signature:        verifies against $trusted"
    else
        signature_ok=0
        echo "signature:        does not verify against $trusted: $(signature_problem "$work/verify.log")"
    fi
    stamp=$(signature_timestamp "$work")
    if [ "$stamp" != "no timestamp" ] && timestamp_verifies "$work/verify.log"; then
        echo "timestamp:        $stamp, verifies"
    elif [ "$stamp" != "no timestamp" ]; then
        signature_ok=0
        echo "timestamp:        $stamp, does not verify against $trusted"
    elif [ -n "$publisher" ] && grep -qx 'releases: timestamped' "$publisher"; then
        signature_ok=0
        echo "timestamp:        none, where $publisher says that the publisher's releases are timestamped"
    else
        echo "timestamp:        none"
    fi
    image="$work/unsigned.exe"
    # A table of two signatures, which osslsigncode refuses to take off, is cut to the first.
    if ! osslsigncode remove-signature -in "$published" -out "$image" >"$work/remove.log" 2>&1 &&
        ! { pe_first_certificate "$published" "$work/first-only.exe" &&
            osslsigncode remove-signature -in "$work/first-only.exe" -out "$image" >/dev/null 2>&1; }; then
        echo "verify-release: cannot take the signature off $published: $(head -n 1 "$work/remove.log")" >&2
        exit 2
    fi
fi
echo "sha256 published: $(sha256sum "$published" | cut -d' ' -f1)"
echo "sha256 rebuilt:   $(sha256sum "$rebuilt" | cut -d" " -f1)"
[ $signed -eq 0 ] || echo "sha256 published, signature taken off: $(sha256sum "$image" | cut -d' ' -f1)"
echo "toolchain:        $toolchain"

if cmp -s "$image" "$rebuilt"; then
    from=""
    [ -z "${snapshot_state:-}" ] || from=" (rebuilt with the toolchain of the snapshot archive's state $snapshot_state)"
    # The code is this source's; with a buildinfo, the file must be the one it records as published.
    recorded=""
    [ -z "$buildinfo" ] || recorded=$(buildinfo_value "$buildinfo" sha256-published)
    if [ -n "$recorded" ] && [ "$recorded" != "$(sha256sum "$published" | cut -d' ' -f1)" ]; then
        echo "published:        not the file that $(basename "$buildinfo") records (sha256-published $recorded): it differs $(published_difference "$published" "$work/verify.log")"
        [ $signature_ok -eq 0 ] || { echo "verdict:          built from this source, but not the file that was published$from"; exit 3; }
    fi
    if [ $signature_ok -eq 1 ]; then
        echo "verdict:          built from this source$from"
        exit 0
    fi
    echo "verdict:          built from this source, but its signature does not verify$from"
    exit 3
fi

# The first difference that is not the header's checksum, which follows from all the rest:
# 88 bytes past the PE signature, which the DOS header's e_lfanew (at 60) points at.
checksum=$(($(od -An -tu4 -j 60 -N4 "$image" | tr -d ' ') + 88))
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
diffoscope_report "$image" "$rebuilt" "$top/build/verify-release-reports/$(basename "$published").diffoscope.txt"
if [ -z "$buildinfo" ] && [ "$where" = "in the PE headers" ]; then
    echo "note:             another toolchain alone makes the PE headers differ first. This machine built" \
         "with the one above; docs/verifying.md names those of the two Debian releases. With the release's" \
         ".buildinfo (--buildinfo FILE) this script rebuilds with the toolchain that made it."
fi
exit 1
