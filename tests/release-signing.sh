#!/bin/sh
# The build target "release" in a build tree of its own, signed with a certificate authority
# and a code-signing certificate made here and thrown away: no key is committed. Leaves the
# CA in WORK/ca and the signed release in WORK/build/release for the tests that use it.
# Usage: release-signing.sh SOURCE_DIR WORK
set -u
src=$1 work=$2
ca="$work/ca"
build="$work/build"
release="$build/release/VeskarnPatch.exe"
rm -rf "$work"
mkdir -p "$ca"
failures=0
row=0
fail() { echo "FAIL row $row ($1): $2"; failures=$((failures + 1)); }

# A password of this run's own, looked for afterwards all through the build tree.
password="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
. "$(dirname "$0")/signing-fixture.sh"
make_ca && SIGNING_PASSWORD=$password openssl pkcs12 -export -inkey "$ca/signer.key" -in "$ca/signer.pem" \
    -certfile "$ca/ca.pem" -passout env:SIGNING_PASSWORD -out "$ca/signer.pfx" || {
    echo "release-signing: cannot make the throwaway certificates"
    exit 1
}

configure() {
    cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "$@" >>"$build/configure.log" 2>&1
}
# build_release PASSWORD: the target, its output kept in the tree and in $out.
build_release() {
    out=$(VESKARN_SIGNING_PASSWORD=$1 cmake --build "$build" --target release -j 2 -- VERBOSE=1 2>&1)
    rc=$?
    printf '%s\n' "$out" >>"$build/release-build.log"
    return $rc
}
mkdir -p "$build"

row=1 # no certificate: the unsigned image and its checksum, and a line that says so
configure -DVESKARN_SIGNING_PFX=
if ! build_release ""; then
    fail "unsigned" "the build failed: $out"
else
    printf '%s' "$out" | grep -q "VeskarnPatch.exe is unsigned" || fail "unsigned" "no line says it is unsigned: $out"
    cmp -s "$release" "$build/VeskarnPatch.exe" || fail "unsigned" "the release is not the built image"
    (cd "$build/release" && sha256sum -c --quiet VeskarnPatch.exe.sha256) || fail "unsigned" "checksum file"
fi

configure -DVESKARN_SIGNING_PFX="$ca/signer.pfx" -DVESKARN_SIGNING_CA="$ca/ca.pem"

row=2 # a wrong password stops the build, says so, and leaves no release executable
if build_release "not-$password"; then
    fail "wrong password" "the build went on"
fi
printf '%s' "$out" | grep -q "release: $ca/signer.pfx: wrong password" || fail "wrong password" "no clear line: $out"
[ ! -e "$release" ] || fail "wrong password" "a release executable was left behind"

row=3 # no password at all: the line names the variable to set
out=$(env -u VESKARN_SIGNING_PASSWORD cmake --build "$build" --target release 2>&1) && fail "no password" "the build went on"
printf '%s' "$out" | grep -q "release: $ca/signer.pfx: VESKARN_SIGNING_PASSWORD is not set" ||
    fail "no password" "no line names VESKARN_SIGNING_PASSWORD: $out"
[ ! -e "$release" ] || fail "no password" "a release executable was left behind"

row=4 # a chain the verification does not trust: the line names the setting that fixes it
configure -DVESKARN_SIGNING_CA="$ca/signer.pem"
build_release "$password" && fail "untrusted chain" "the build went on"
printf '%s' "$out" | grep -q "the certificate chain is not trusted.*-DVESKARN_SIGNING_CA=FILE" ||
    fail "untrusted chain" "no line names -DVESKARN_SIGNING_CA: $out"
[ ! -e "$release" ] || fail "untrusted chain" "a release executable was left behind"
configure -DVESKARN_SIGNING_CA="$ca/ca.pem"

row=5 # signed with the throwaway certificate: verifies against its CA, checksum matches
if ! build_release "$password"; then
    fail "signed" "the build failed: $out"
else
    osslsigncode verify -CAfile "$ca/ca.pem" -in "$release" >"$work/verify.log" 2>&1 ||
        fail "signed" "does not verify against the throwaway CA: $(tail -n 3 "$work/verify.log")"
    grep -q "Subject: /CN=Veskarn Test Publisher" "$work/verify.log" || fail "signed" "another signer"
    grep -q "Message digest algorithm  : SHA256" "$work/verify.log" || fail "signed" "not a SHA-256 signature"
    grep -q "Text description: VeskarnPatch" "$work/verify.log" || fail "signed" "no program name in the signature"
    grep -q "Timestamp is not available" "$work/verify.log" || fail "signed" "a timestamp without a server named"
    (cd "$build/release" && sha256sum -c --quiet VeskarnPatch.exe.sha256) || fail "signed" "checksum file"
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
if grep -rlF -- "$password" "$build"; then
    fail "password" "found in the files above"
fi
[ -s "$build/release-build.log" ] || fail "password" "no build log was kept to look in"

echo "release-signing: $row rows, $failures failed checks"
[ $failures -eq 0 ]
