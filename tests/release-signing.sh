#!/bin/sh
# The build target "release" in a build tree of its own, signed with a certificate authority
# and a code-signing certificate made here and thrown away: no key is committed. Leaves the
# CA in WORK/ca and the signed release in WORK/build/release for the tests that use it.
# Usage: release-signing.sh SOURCE_DIR WORK
set -u
. "$(dirname "$0")/signing-fixture.sh"
new_release_work "$1" "$2"

# A password of this run's own, looked for afterwards all through the build tree.
password="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
make_ca && make_pfx "$password" || {
    echo "release-signing: cannot make the throwaway certificates"
    exit 1
}

mkdir -p "$build"

row=1 # no certificate: the unsigned image and its checksum, and a line that says so
release_configure -DVESKARN_SIGNING_PFX=
if ! release_build VESKARN_SIGNING_PASSWORD=; then
    fail "unsigned" "the build failed: $out"
else
    printf '%s' "$out" | grep -q "VeskarnPatch.exe is unsigned" || fail "unsigned" "no line says it is unsigned: $out"
    cmp -s "$release" "$build/VeskarnPatch.exe" || fail "unsigned" "the release is not the built image"
    (cd "$build/release" && sha256sum -c --quiet VeskarnPatch.exe.sha256) || fail "unsigned" "checksum file"
fi

release_configure -DVESKARN_SIGNING_PFX="$ca/signer.pfx" -DVESKARN_SIGNING_CA="$ca/ca.pem"

row=2 # a wrong password stops the build, says so, and leaves no release executable
if release_build VESKARN_SIGNING_PASSWORD="not-$password"; then
    fail "wrong password" "the build went on"
fi
printf '%s' "$out" | grep -q "release: $ca/signer.pfx: wrong password" || fail "wrong password" "no clear line: $out"
[ ! -e "$release" ] || fail "wrong password" "a release executable was left behind"

row=3 # no password at all: the line names the variable to set
release_build -u VESKARN_SIGNING_PASSWORD && fail "no password" "the build went on"
printf '%s' "$out" | grep -q "release: $ca/signer.pfx: VESKARN_SIGNING_PASSWORD is not set" ||
    fail "no password" "no line names VESKARN_SIGNING_PASSWORD: $out"
[ ! -e "$release" ] || fail "no password" "a release executable was left behind"

row=4 # a chain the verification does not trust: the line names the setting that fixes it
release_configure -DVESKARN_SIGNING_CA="$ca/signer.pem"
release_build VESKARN_SIGNING_PASSWORD="$password" && fail "untrusted chain" "the build went on"
printf '%s' "$out" | grep -q "the certificate chain is not trusted.*-DVESKARN_SIGNING_CA=FILE" ||
    fail "untrusted chain" "no line names -DVESKARN_SIGNING_CA: $out"
[ ! -e "$release" ] || fail "untrusted chain" "a release executable was left behind"
release_configure -DVESKARN_SIGNING_CA="$ca/ca.pem"

row=5 # signed with the throwaway certificate: verifies against its CA, checksum matches
if ! release_build VESKARN_SIGNING_PASSWORD="$password"; then
    fail "signed" "the build failed: $out"
else
    check_signed_release "/CN=Veskarn Test Publisher" -CAfile "$ca/ca.pem"
    grep -q "Timestamp is not available" "$work/verify.log" || fail "signed" "a timestamp without a server named"
    osslsigncode verify -CAfile "$ca/ca.pem" -in "$build/VeskarnPatch.exe" 2>&1 | grep -q "No signature found" ||
        fail "signed" "the build's own image was signed too; the tests run against it unsigned"
fi

row=6 # one byte changed inside the signed image breaks the signature
cp "$release" "$work/changed.exe"
printf 'Z' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
cmp -s "$release" "$work/changed.exe" && fail "changed byte" "the byte was already Z"
if osslsigncode verify -CAfile "$ca/ca.pem" -in "$work/changed.exe" >"$work/changed.log" 2>&1; then
    fail "changed byte" "still verifies"
fi
grep -q MISMATCH "$work/changed.log" || fail "changed byte" "no digest mismatch reported"

row=7 # the password is nowhere in the build tree: cache, logs, generated files
secret_nowhere "$password" "password"

echo "release-signing: $row rows, $failures failed checks"
[ $failures -eq 0 ]
