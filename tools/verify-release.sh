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
# The download and its buildinfo are each copied once, bounded, before any check, and every
# check reads the copies. Every value that comes from the download, its name or its buildinfo is
# printed through one filter (shown), and the one verdict: line is the last.
# Usage: tools/verify-release.sh [--ca FILE] [--publisher CERT] [--buildinfo FILE] [--keyring FILE] [--] PUBLISHED.exe
set -u
usage() {
    say "usage: tools/verify-release.sh [--ca FILE] [--publisher CERT] [--buildinfo FILE] [--keyring FILE] [--] PUBLISHED.exe"
    say "  --ca FILE          the certificates to verify the signature and timestamp against (else the system's store)"
    say "  --publisher CERT   the publisher's one certificate, PEM or DER (else release/publisher.pem's)"
    say "  --buildinfo FILE   the release's buildinfo (else PUBLISHED.exe.buildinfo, when there is one)"
    say "  --keyring FILE     the keyring that the snapshot archive is trusted with (else Debian's archive keyring)"
    say "exit code: 0 built from this source; 1 another build; 2 bad input; 3 this build, but its signature"
    say "or its file is not the publisher's; 4 the toolchain that built it cannot be had here (docs/verifying.md)"
}
# absolute NAME: NAME from the folder the script was started in, whatever characters it holds.
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
# The script's own folder, without a dirname for each file it reads.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
. "$here/../roots/releases.sh"
. "$here/../roots/root.sh"
. "$here/../release/buildinfo.sh"
. "$here/../release/signature.sh"
# refuse WHAT: bad input, said in one line.
refuse() { say "verify-release: $1" >&2; exit 2; }

ca="" buildinfo="" keyring="" publisher=""
snapshot_url=${VESKARN_SNAPSHOT_URL:-https://snapshot.debian.org}
case $snapshot_url in
http://?* | https://?*) ;;
*) refuse "VESKARN_SNAPSHOT_URL must be an http:// or https:// address: $(shown "$snapshot_url")" ;;
esac
case $snapshot_url in
*[!A-Za-z0-9:/._~%@+-]*) refuse "VESKARN_SNAPSHOT_URL holds a character that no address of an archive needs: $(shown "$snapshot_url")" ;;
esac
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    --keyring | --ca | --buildinfo | --publisher)
        [ $# -ge 2 ] || { usage >&2; exit 2; }
        [ -r "$2" ] || refuse "cannot read the ${1#--} file $(shown "$2")"
        case $1 in
        --keyring) keyring=$(absolute "$2") ;;
        --ca) ca=$(absolute "$2") ;;
        --buildinfo) buildinfo=$(absolute "$2") ;;
        --publisher) publisher=$(absolute "$2") ;;
        esac
        shift 2 ;;
    -*) # A lone last argument that names a file is the download, whatever it begins with.
        [ $# -eq 1 ] && [ -e "$1" ] || { say "verify-release: no such option: $(shown "$1")" >&2; usage >&2; exit 2; }
        break ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { usage >&2; exit 2; }
[ -f "$1" ] && [ -r "$1" ] || refuse "$(shown "$1"): no such file, or not readable"
published=$(absolute "$1")
shown_published=$(shown "$published")
[ -n "$buildinfo" ] || [ ! -e "$published.buildinfo" ] || buildinfo="$published.buildinfo"

. "$here/../harness/scratch.sh"
work="" && scratch_dir work
# The buildinfo, copied once and checked whole before any work: every later reader reads the copy.
if [ -n "$buildinfo" ]; then
    why=$(buildinfo_take "$buildinfo" "$work/buildinfo") || refuse "the buildinfo $(shown "$buildinfo"): $why"
    why=$(buildinfo_check "$work/buildinfo") || refuse "the buildinfo $(shown "$buildinfo"): $why"
    buildinfo_name=$(shown "$(basename -- "$buildinfo")")
    buildinfo="$work/buildinfo"
fi
# The download, copied once, a regular file of at most 64 MiB (a release is under 1 MiB), before
# any check: every check reads the copy, the name that was given names it in what is said.
published_name=$(basename -- "$published")
why=$(file_take "$published" "$work/published.exe" 67108864) || refuse "$shown_published: $why"
published="$work/published.exe"
# The publisher's one certificate, PEM or DER, as PEM in $work/publisher.pem.
publisher_pem() {
    _count=$(grep -c -- '-----BEGIN .*CERTIFICATE-----' "$1")
    if [ "$_count" -gt 1 ]; then
        refuse "$(shown "$1") holds $_count certificates; a publisher's file holds the one certificate of the publisher"
    elif [ "$_count" -eq 1 ]; then
        LC_ALL=C openssl x509 -in "$1" -out "$work/publisher.pem" 2>/dev/null
    else
        LC_ALL=C openssl x509 -inform DER -in "$1" -out "$work/publisher.pem" 2>/dev/null &&
            [ "$(LC_ALL=C openssl x509 -in "$work/publisher.pem" -outform DER | wc -c)" -eq "$(wc -c <"$1")" ] ||
            refuse "$(shown "$1") is not one certificate that OpenSSL can read (PEM, or DER with nothing after it)"
    fi || refuse "$(shown "$1") holds no certificate that OpenSSL can read (PEM or DER)"
}

. "$here/../harness/prelude.sh" >&2

# The publisher's anchor: --publisher, else the certificate that the checkout's
# release/publisher.pem holds, when its publisher has filled it in.
[ -n "$publisher" ] || ! grep -q -- '-----BEGIN CERTIFICATE-----' "$top/release/publisher.pem" 2>/dev/null ||
    publisher="$top/release/publisher.pem"
[ -z "$publisher" ] || publisher_pem "$publisher"
shown_publisher=$(shown "$publisher")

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
        if [ -n "$_end" ] && [ "$2" -ge "$_end" ]; then say "data past the last section"; else say "$_where"; fi
    }
}

# diffoscope_report A B REPORT: diffoscope's text report of how the images differ, within
# 120 s; says where it is, or why there is none.
diffoscope_report() {
    if ! command -v diffoscope >/dev/null; then
        say "report:           none: diffoscope is not installed (Debian's diffoscope-minimal)"
        return
    fi
    mkdir -p "$(dirname "$3")" 2>/dev/null && rm -f "$3" || {
        say "report:           none: cannot write $3"
        return
    }
    _rc=0
    LC_ALL=C timeout 120 diffoscope --text "$3" "$1" "$2" >"$work/diffoscope.log" 2>&1 || _rc=$?
    if [ $_rc -eq 1 ] && [ -s "$3" ]; then
        say "report:           $3 (diffoscope, the published image against the rebuilt one)"
    elif [ $_rc -eq 124 ]; then
        say "report:           none: diffoscope took more than 120 s"
    else
        say "report:           none: diffoscope exited $_rc: $(shown "$(tail -n 1 "$work/diffoscope.log")")"
    fi
}

format=$(LC_ALL=C "$objdump" -f "$published" 2>/dev/null | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || {
    refuse "$shown_published is not a PE image ($objdump reads it as $(shown "${format:-a format it does not know}"))"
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
    say "${_where:-in what signing adds to an image}"
}

# commit_standing COMMIT: where COMMIT, one of this checkout's, stands against its HEAD: HEAD
# itself, how many commits behind it, or on no line to it; and the tags that point there.
commit_standing() {
    _head=$(LC_ALL=C source_git "$top" rev-parse HEAD)
    if [ "$1" = "$_head" ]; then
        _where="this checkout's HEAD"
    elif source_git "$top" merge-base --is-ancestor "$1" HEAD 2>/dev/null; then
        _behind=$(LC_ALL=C source_git "$top" rev-list --count "$1..HEAD")
        _where="$_behind commit$([ "$_behind" -eq 1 ] || say s) behind this checkout's HEAD ($(printf '%.12s' "$_head")): an older release, which docs/verifying.md says how to weigh"
    else
        _where="not in the history of this checkout's HEAD ($(printf '%.12s' "$_head")), on another branch"
    fi
    _tags=$(LC_ALL=C source_git "$top" tag --points-at "$1" | paste -sd' ' -)
    say "$_where${_tags:+; tagged $(shown "$_tags")}"
}

# cannot_check WHY: the verdict when the recorded toolchain cannot be had here; says nothing
# of the download either way.
cannot_check() {
    say "verdict:          cannot check here: $(shown "$1")"
    exit 4
}
# rebuilt_or_refused RC WHY: a root's rebuild either built (0), failed to build (2) or had
# another toolchain (4); any other exit code is the root's own failure, told as WHY.
rebuilt_or_refused() { [ "$1" -eq 0 ] || [ "$1" -eq 4 ] || [ "$1" -eq 2 ] || cannot_check "$2"; }
if [ -n "$buildinfo" ]; then
    # The recorded commit, built with the recorded toolchain.
    commit=$(buildinfo_value "$buildinfo" source-commit)
    release=$(buildinfo_value "$buildinfo" debian-release)
    [ "$commit" != unknown ] || commit=""
    out="$work/out"
    mkdir -p "$out"
    if [ -z "$commit" ]; then
        say "source:           this work tree, with the toolchain recorded: $buildinfo_name names no" \
             "source commit (built outside a git checkout, from a source archive say), so the verdict is" \
             "of this tree, not of a commit"
        tar -C "$top" --exclude=./build --exclude=./.git -cf "$out/source.tar" . ||
            { say "verify-release: cannot pack $top to rebuild it" >&2; exit 2; }
    elif ! git_checkout "$top"; then
        say "verify-release: the release was built from commit $commit, and $top is not a git checkout" \
             "to take it from; run this from a clone of the project (or, to check this tree with this" \
             "machine's toolchain, with no buildinfo beside the download)" >&2
        exit 2
    elif ! source_git "$top" cat-file -e "$commit^{commit}" 2>/dev/null; then
        say "verify-release: the release was built from commit $commit, which is not in this checkout's" \
             "history; fetch it (git fetch origin $commit, or the branch or tag that holds it) and run again" >&2
        exit 2
    else
        say "source:           commit $commit, $(commit_standing "$commit")"
    fi
    if [ "$(buildinfo_value "$buildinfo" source-tree)" = modified ]; then
        say "verify-release: WARNING: its buildinfo says the release was built from a work tree with" \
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
            say "verify-release: rebuilding in the cached Debian $release root (tools/in-debian.sh)" >&2
            rc=0
            # shellcheck disable=SC2016 # expanded in the root; OUT stays the caller's
            "$top/tools/in-debian.sh" --out "$out" "$release" sh -c 'release/rebuild.sh "$@"; rc=$?
                chown -R --reference=/srv/out /srv/out; exit $rc' sh --toolchain /srv/out/buildinfo /srv/out/source.tar /srv/out >&2 || rc=$?
            rebuilt_or_refused $rc "the cached Debian $release root could not be used here (tools/in-debian.sh exited $rc; it needs root or sudo)"
        fi
        if [ $rc -eq 4 ]; then
            rebuilt_where="in a fresh Debian $release root of its own"
            say "verify-release: rebuilding in a fresh Debian $release root of its own (release/fresh-root.sh)" >&2
            rc=0
            release/fresh-root.sh "$out" >&2 || rc=$?
            rebuilt_or_refused $rc "no Debian $release root could be made here (release/fresh-root.sh exited $rc; it needs root or sudo, and the Debian mirror)"
        fi
    elif [ $rc -eq 4 ]; then
        cannot_check "it was built on Debian $release; this machine has not that toolchain, and this project knows no such release to make a root of ($(debian_known))"
    fi
    [ $rc -ne 4 ] ||
        cannot_check "neither the Debian archive ($(cat "$out/mirror" 2>/dev/null || say "this machine's mirror")) nor the snapshot archive ($snapshot_url) serves the toolchain that built it for Debian $release (versions above)"
    snapshot_state=""
    [ ! -s "$out/snapshot-state" ] || snapshot_state=$(shown "$(head -c 512 "$out/snapshot-state")")
    [ $rc -eq 0 ] || exit $rc
    rebuilt="$out/VeskarnPatch.exe"
    [ -z "$snapshot_state" ] || rebuilt_where="$rebuilt_where, its toolchain from the snapshot archive at $snapshot_state"
    toolchain="recorded in $buildinfo_name, rebuilt $rebuilt_where: $(grep -m 1 '^g++-mingw' "$out/toolchain-recorded" || head -n 1 "$out/toolchain-recorded")"
else
    # This checkout's unsigned executable, as the release target builds it.
    build="$top/build/verify-release"
    say "verify-release: building this checkout in $build" >&2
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
    say "signer:           unsigned"
    say "signature:        none"
else
    signed=1
    trusted="$ca"
    [ -n "$trusted" ] || trusted="the system's certificate store${SSL_CERT_FILE:+ ($SSL_CERT_FILE)}"
    trusted=$(shown "$trusted")
    signature_names "$published" "$work"
    signer=$(signature_signer "$work")
    if [ -z "$publisher" ]; then
        say "signer:           $signer (nobody vouched for this signer: no --publisher, and release/publisher.pem names none)"
    elif [ -s "$work/signer.pem" ] && [ "$(certificate_fingerprint "$work/signer.pem")" = "$(certificate_fingerprint "$work/publisher.pem")" ]; then
        say "signer:           $signer, the publisher of $shown_publisher"
    else
        signature_ok=0
        say "signer:           $signer, NOT the publisher of $shown_publisher, $(certificate_subject "$work/publisher.pem")"
    fi
    # Every signature on the file is counted: one more, in the table or nested, is someone else's word.
    others=$( { certificate_table_extra "$published"; signature_others "$work"; } | paste -sd';' - | sed 's/;/; /g')
    if [ -n "$others" ]; then
        signature_ok=0
        say "signature:        not the publisher's whole word: $others"
    elif [ $verify_rc -eq 0 ]; then
        say "signature:        verifies against $trusted"
    else
        signature_ok=0
        say "signature:        does not verify against $trusted: $(shown "$(signature_problem "$work/verify.log")")"
    fi
    # With one token, the one read is the one osslsigncode verified; with more, none is named.
    stamp=$(signature_timestamp "$work")
    if [ "$(awk -v oid=$timestamp_oid '$1 == "unsigned" && $2 == oid { n += $5 } END { print n + 0 }' "$work/layout")" -gt 1 ]; then
        signature_ok=0
        say "timestamp:        more than one token, of which none is taken: a signature carries one"
    elif [ "$stamp" != "no timestamp" ] && timestamp_verifies "$work/verify.log"; then
        say "timestamp:        $stamp, verifies"
    elif [ "$stamp" != "no timestamp" ]; then
        signature_ok=0
        say "timestamp:        $stamp, does not verify against $trusted"
    elif [ -n "$publisher" ] && grep -qx 'releases: timestamped' "$publisher"; then
        signature_ok=0
        say "timestamp:        none, where $shown_publisher says that the publisher's releases are timestamped"
    else
        say "timestamp:        none"
    fi
    image="$work/unsigned.exe"
    # A table of two signatures, which osslsigncode refuses to take off, is cut to the first.
    if ! osslsigncode remove-signature -in "$published" -out "$image" >"$work/remove.log" 2>&1 &&
        ! { pe_first_certificate "$published" "$work/first-only.exe" &&
            osslsigncode remove-signature -in "$work/first-only.exe" -out "$image" >/dev/null 2>&1; }; then
        refuse "cannot take the signature off $shown_published: $(shown "$(head -n 1 "$work/remove.log")")"
    fi
fi
# sha256 FILE: its SHA-256, read from standard input, so that no name is escaped or taken for an option.
sha256() { sha256sum <"$1" | cut -d' ' -f1; }
say "sha256 published: $(sha256 "$published")"
say "sha256 rebuilt:   $(sha256 "$rebuilt")"
[ $signed -eq 0 ] || say "sha256 published, signature taken off: $(sha256 "$image")"
say "toolchain:        $toolchain"

if cmp -s "$image" "$rebuilt"; then
    from=""
    [ -z "${snapshot_state:-}" ] || from=" (rebuilt with the toolchain of the snapshot archive's state $snapshot_state)"
    # The code is this source's; with a buildinfo, the file must be the one it records as published.
    recorded=""
    [ -z "$buildinfo" ] || recorded=$(buildinfo_value "$buildinfo" sha256-published)
    if [ -n "$buildinfo" ] && [ -z "$recorded" ]; then
        say "published:        not checked: $buildinfo_name records no sha256-published, so which file was published is not known"
    elif [ -n "$recorded" ] && [ "$recorded" = "$(sha256 "$published")" ]; then
        say "published:        the file that $buildinfo_name records (sha256-published)"
    elif [ -n "$recorded" ]; then
        say "published:        not the file that $buildinfo_name records (sha256-published $recorded): it differs $(published_difference "$published" "$work/verify.log")"
        [ $signature_ok -eq 0 ] || { say "verdict:          built from this source, but not the file that was published$from"; exit 3; }
    fi
    if [ $signature_ok -eq 1 ]; then
        say "verdict:          built from this source$from"
        exit 0
    fi
    say "verdict:          built from this source, but its signature does not verify$from"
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
    where="where the $([ "$a" -lt "$b" ] && say published || say rebuilt) image ends"
else
    where="in $(section_at "$image" "$first")"
fi
# The report's name is the download's, made safe for a file name and a terminal.
diffoscope_report "$image" "$rebuilt" "$top/build/verify-release-reports/$(printf '%s' "$published_name" | LC_ALL=C tr -c 'A-Za-z0-9._-' '_').diffoscope.txt"
if [ -z "$buildinfo" ] && [ "$where" = "in the PE headers" ]; then
    say "note:             another toolchain alone makes the PE headers differ first. This machine built" \
         "with the one above; docs/verifying.md names those of the two Debian releases. With the release's" \
         ".buildinfo (--buildinfo FILE) this script rebuilds with the toolchain that made it."
fi
printf 'verdict:          NOT built from this source: the first difference is at offset %d (0x%x), %s\n' \
    "$first" "$first" "$where"
exit 1
