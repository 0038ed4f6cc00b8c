#!/bin/sh
# The release: EXE copied into OUT_DIR, Authenticode-signed (SHA-256) when a key is given,
# with its SHA-256 beside it in the sha256sum format. Run by the build target "release".
# The key is either on a token or HSM, reached through its PKCS#11 module (--pkcs11-module,
# --key with the key's pkcs11: URI, --cert with the chain or, empty, the certificate read from
# the token), or in a PKCS#12 file (--pfx). The PIN comes from the environment variable
# VESKARN_SIGNING_PIN alone, the PKCS#12 password from VESKARN_SIGNING_PASSWORD alone; either
# reaches osslsigncode through a pipe, on no command line and in no file. --timestamp URL adds
# an RFC 3161 timestamp; --ca FILE names what the signature and the timestamp are verified
# against (empty: the system's store). Beside the release, its .buildinfo records the source
# commit (--source names the checkout), the Debian release and the versions of the packages
# that decide the bytes, and both SHA-256s (buildinfo.sh). Beside it too, ПРОЧТИ.txt, the note
# for players (player-note.sh), names the files of --targets FILE (the build's
# patch-targets.txt) and, for help, --support-url URL, with a checksum file of its own: each
# file's checksum can be checked with that file alone.
# A failure says what is wrong in one line and leaves no release file behind. Empty option
# values count as not given.
# Usage: make-release.sh EXE OUT_DIR [--source DIR] [--targets FILE] [--support-url URL] [--pfx FILE]
#                        [--pkcs11-module FILE --key URI [--cert FILE]] [--timestamp URL] [--ca FILE]
set -u
. "$(dirname "$0")/signature.sh"
. "$(dirname "$0")/../roots/releases.sh"
. "$(dirname "$0")/buildinfo.sh"
. "$(dirname "$0")/player-note.sh"
. "$(dirname "$0")/../harness/build-lock.sh"
exe=$1 out=$2
shift 2
# One run of a build folder at a time, as tools/test.sh and tools/demo.sh take it.
lock_build "$(dirname "$out")"
source_dir="" targets="" support_url="" pfx="" module="" key="" cert="" timestamp="" ca=""
while [ $# -ge 2 ]; do
    case $1 in
    --source) source_dir=$2 ;;
    --targets) targets=$2 ;;
    --support-url) support_url=$2 ;;
    --pfx) pfx=$2 ;;
    --pkcs11-module) module=$2 ;;
    --key) key=$2 ;;
    --cert) cert=$2 ;;
    --timestamp) timestamp=$2 ;;
    --ca) ca=$2 ;;
    *) echo "release: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ $# -eq 0 ] || { echo "release: option $1 has no value" >&2; exit 2; }

name=$(basename "$exe")
release="$out/$name"
note_name="ПРОЧТИ.txt"
note="$out/$note_name"
mkdir -p "$out"
rm -f "$release" "$release.sha256" "$release.buildinfo" "$note" "$note.sha256"
. "$(dirname "$0")/../harness/scratch.sh"
work="" && scratch_dir work
# A timestamp server that takes the connection and never answers must not hold the build.
sign_timeout=300

fail() {
    echo "release: $1" >&2
    rm -f "$release" "$release.sha256" "$release.buildinfo" "$note" "$note.sha256"
    exit 1
}

# sign_with SECRET OSSLSIGNCODE_ARGS...: signs into $work/$name; the secret goes through a pipe.
sign_with() {
    secret=$1
    shift
    [ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
    printf '%s' "$secret" |
        timeout $sign_timeout osslsigncode sign "$@" -readpass /dev/stdin -h sha256 -n VeskarnPatch \
            -in "$exe" -out "$work/$name" >"$work/sign.log" 2>&1
    rc=$?
    [ $rc -ne 124 ] || fail "signing did not finish within $sign_timeout s${timestamp:+: the timestamp server $timestamp does not answer}"
    [ $rc -eq 0 ] && [ -s "$work/$name" ]
}
logged() { grep -q -e "$1" "$work/sign.log"; }
# signing_failed: the failure of either way to sign that neither knows better: at the
# timestamp server, or the first line of the log that is not one of OpenSSL's error stack.
signing_failed() {
    if [ -n "$timestamp" ] && logged 'RFC 3161 timestamping failed\|HTTP failure\|Failed to get data from'; then
        fail "$what: signing failed at the timestamp server $timestamp: it does not answer, or not with a timestamp"
    fi
    fail "$what: signing failed: $(grep -v -e '^[0-9A-F]*:error:' -e '^Engine ".*" set\.$' -e '^Connecting to ' "$work/sign.log" | head -n 1)"
}

# pkcs12_fault FILE: why OpenSSL cannot open FILE with VESKARN_SIGNING_PASSWORD, in a line, or
# nothing; told before osslsigncode, whose words for these change between its versions. The
# password reaches OpenSSL through the environment that already holds it.
pkcs12_fault() {
    # A PKCS#12 file is a SEQUENCE: version 3, then the authenticated safe, pkcs7-data.
    if ! LC_ALL=C openssl asn1parse -inform DER -in "$1" 2>/dev/null | head -n 4 | awk '
        NR == 2 && !/INTEGER +:03 *$/ { bad = 1 }
        NR == 4 && !/OBJECT +:pkcs7-data *$/ { bad = 1 }
        END { exit bad || NR < 4 }'; then
        echo "not a PKCS#12 file; export the key with its certificate chain as a .pfx or .p12"
    elif ! openssl pkcs12 -in "$1" -noout -passin env:VESKARN_SIGNING_PASSWORD >/dev/null 2>&1 &&
        ! openssl pkcs12 -legacy -in "$1" -noout -passin env:VESKARN_SIGNING_PASSWORD >/dev/null 2>&1; then
        echo "wrong password (VESKARN_SIGNING_PASSWORD)"
    fi
}

if [ -z "$pfx" ] && [ -z "$module" ]; then
    cp "$exe" "$release" || fail "$exe: cannot copy it to $out"
    echo "release: $release is unsigned (configure with -DVESKARN_SIGNING_PKCS11_MODULE=FILE and" \
         "-DVESKARN_SIGNING_KEY=URI, or -DVESKARN_SIGNING_PFX=FILE, to sign it)"
else
    command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/setup.sh installs it)"
    if [ -n "$module" ]; then
        what=$key
        [ -n "$key" ] || fail "$module: no key named (-DVESKARN_SIGNING_KEY=pkcs11:...)"
        [ -f "$module" ] && [ -r "$module" ] || fail "$module: cannot load the PKCS#11 module: no such file"
        [ -z "$cert" ] || [ -r "$cert" ] || fail "$cert: cannot read the certificate chain"
        [ -n "${VESKARN_SIGNING_PIN+set}" ] || fail "$key: VESKARN_SIGNING_PIN is not set; set it to the PIN of the token"
        if [ -n "$cert" ]; then
            set -- -certs "$cert"
        else
            # The certificate beside the key on the token: the key's URI, of the other type.
            set -- -pkcs11cert "$(printf '%s' "$key" | sed 's/type=private/type=cert/')"
        fi
        if ! sign_with "$VESKARN_SIGNING_PIN" -pkcs11module "$module" -key "$key" "$@"; then
            if logged 'PIN incorrect\|Login failed'; then
                fail "$key: wrong PIN (VESKARN_SIGNING_PIN)"
            elif logged 'PIN locked'; then
                fail "$key: the token's PIN is locked"
            elif logged 'Unable to load module\|Unable to load PKCS#11 module'; then
                # The loader's own reason comes first, behind the module's path.
                reason=$(grep -m 1 -F "$module: " "$work/sign.log" | sed 's/.*: //')
                fail "$module: cannot load the PKCS#11 module${reason:+: $reason}"
            elif logged 'private key was not found\|object not found'; then
                fail "$key: no private key at that URI in the token of $module"
            elif logged 'key values mismatch\|consistency of a private key'; then
                fail "${cert:-the certificate on the token}: does not match the key $key"
            elif logged 'Failed to load certificate\|Failed to read key or certificates'; then
                fail "${cert:-$key}: cannot read the certificate${cert:+ chain} (PEM)${cert:- from the token}"
            fi
            signing_failed
        fi
    else
        what=$pfx
        [ -f "$pfx" ] && [ -r "$pfx" ] || fail "$pfx: cannot read the PKCS#12 file"
        [ -n "${VESKARN_SIGNING_PASSWORD+set}" ] ||
            fail "$pfx: VESKARN_SIGNING_PASSWORD is not set; set it to the file's password"
        fault=$(pkcs12_fault "$pfx")
        [ -z "$fault" ] || fail "$pfx: $fault"
        sign_with "$VESKARN_SIGNING_PASSWORD" -pkcs12 "$pfx" || signing_failed
    fi
    # Checked the way a player's system would check it: against the trusted certificates.
    if ! verify_signature "$ca" "$work/$name" "$work/verify.log"; then
        problem=$(signature_problem "$work/verify.log")
        case $problem in
        "the certificate chain is not trusted"*)
            problem="$problem (name the publisher's root with -DVESKARN_SIGNING_CA=FILE if it is not in the system's store)" ;;
        esac
        fail "$what: the executable signed with it does not verify${ca:+ against $ca}: $problem"
    fi
    signature_names "$work/$name" "$work"
    if [ -n "$timestamp" ]; then
        timestamp_verifies "$work/verify.log" ||
            fail "$timestamp: the signature carries no timestamp that verifies${ca:+ against $ca}: $(signature_timestamp "$work")"
    fi
    mv "$work/$name" "$release" || fail "$release: cannot write it"
    echo "release: $release signed by $(signature_signer "$work"), $(signature_timestamp "$work")"
fi
[ -r "$targets" ] || fail "${targets:-the target list}: cannot read it (--targets FILE, the build's patch-targets.txt)"
write_player_note "$(dirname "$0")/player-note.txt" "$(dirname "$0")/../app/Messages.h" "$targets" "$support_url" >"$note" ||
    fail "$note: cannot write the player's note"
echo "release: $note${support_url:+, help at $support_url}"
[ -n "$support_url" ] ||
    echo "release: the player's note names no place to get help; configure with -DVESKARN_SUPPORT_URL=URL"
(CDPATH='' cd "$out" && sha256sum "$name" >"$name.sha256") || fail "$release.sha256: cannot write it"
(CDPATH='' cd "$out" && sha256sum "$note_name" >"$note_name.sha256") || fail "$note.sha256: cannot write it"
echo "release: $release.sha256, $note.sha256"
write_buildinfo "$source_dir" "$exe" "$release" >"$release.buildinfo" || fail "$release.buildinfo: cannot write it"
echo "release: $release.buildinfo"
built_on=$(buildinfo_value "$release.buildinfo" debian-release)
built_suite=$(debian_suite "$built_on") || built_suite=$built_on
if [ "$(debian_column "$built_suite" releases)" != ok ]; then
    echo "release: WARNING: built on Debian $built_suite, which is" \
         "a release that moves: the toolchain that built it will not be served for long, and" \
         "then no one can rebuild it to check it; build releases in a root of one that stays:" \
         "$(debian_rows releases ok | sed 's|^|tools/in-debian.sh |' | paste -sd, - | sed 's/,/ or /g')" >&2
fi
if [ "$(buildinfo_value "$release.buildinfo" source-commit)" = unknown ]; then
    echo "release: WARNING: $source_dir is not a git checkout, so its buildinfo names no source" \
         "commit: it records the toolchain and the bytes, and proves only that an unpacked copy of" \
         "this same tree builds to them (tools/verify-release.sh run there); build releases from a clone" >&2
fi
if [ "$(buildinfo_value "$release.buildinfo" source-tree)" = modified ]; then
    echo "release: WARNING: $source_dir has uncommitted changes: this release is NOT commit" \
         "$(buildinfo_value "$release.buildinfo" source-commit), and its buildinfo says so" >&2
fi
