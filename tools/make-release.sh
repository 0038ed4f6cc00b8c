#!/bin/sh
# The release: EXE copied into OUT_DIR, Authenticode-signed (SHA-256) when PFX names a
# PKCS#12 file, with its SHA-256 beside it in the sha256sum format. Run by the build target
# "release". The PKCS#12 password comes from the environment variable
# VESKARN_SIGNING_PASSWORD alone and reaches osslsigncode through a pipe (osslsigncode 2.5 and later): it is on no
# command line and in no file. A failure says what is wrong in one line and leaves no release
# executable behind.
# Usage: make-release.sh EXE OUT_DIR [PFX [TIMESTAMP_URL [CA_FILE]]]
set -u
. "$(dirname "$0")/signature.sh"
exe=$1 out=$2 pfx=${3:-} timestamp=${4:-} ca=${5:-}
name=$(basename "$exe")
release="$out/$name"
mkdir -p "$out"
rm -f "$release" "$release.sha256"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "release: $1" >&2
    rm -f "$release" "$release.sha256"
    exit 1
}

if [ -z "$pfx" ]; then
    cp "$exe" "$release" || fail "$exe: cannot copy it to $out"
    echo "release: $release is unsigned (configure with -DVESKARN_SIGNING_PFX=FILE to sign it)"
else
    command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/setup.sh installs it)"
    [ -f "$pfx" ] && [ -r "$pfx" ] || fail "$pfx: cannot read the PKCS#12 file"
    # The RFC 3161 timestamp, when a server is named.
    set --
    [ -z "$timestamp" ] || set -- -ts "$timestamp"
    printf '%s' "${VESKARN_SIGNING_PASSWORD-}" |
        osslsigncode sign -pkcs12 "$pfx" -readpass /dev/stdin -h sha256 -n VeskarnPatch "$@" \
            -in "$exe" -out "$work/$name" >"$work/sign.log" 2>&1
    if [ $? -ne 0 ] || [ ! -s "$work/$name" ]; then
        if grep -q "Wrong password" "$work/sign.log"; then
            fail "$pfx: wrong password (VESKARN_SIGNING_PASSWORD)"
        elif grep -q "Failed to extract PKCS#12" "$work/sign.log"; then
            fail "$pfx: not a PKCS#12 file"
        elif [ -n "$timestamp" ] && grep -qi "timestamp" "$work/sign.log"; then
            fail "$pfx: signing failed at the timestamp server $timestamp"
        fi
        fail "$pfx: signing failed: $(grep -v '^[0-9A-F]*:error:' "$work/sign.log" | head -n 1)"
    fi
    # Checked the way a player's system would check it: against the trusted certificates.
    set --
    [ -z "$ca" ] || set -- -CAfile "$ca"
    if ! osslsigncode verify "$@" -in "$work/$name" >"$work/verify.log" 2>&1; then
        fail "$pfx: the executable signed with it does not verify${ca:+ against $ca}: $(signature_problem "$work/verify.log")"
    fi
    mv "$work/$name" "$release" || fail "$release: cannot write it"
    echo "release: $release signed by $(signature_signer "$work/verify.log")"
fi
(cd "$out" && sha256sum "$name" >"$name.sha256") || fail "$release.sha256: cannot write it"
echo "release: $release.sha256"
