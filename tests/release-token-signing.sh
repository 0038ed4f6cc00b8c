#!/bin/sh
# The build target "release" signing with a key that lives on a token, through its PKCS#11
# module, with an RFC 3161 timestamp: a SoftHSM token, a throwaway CA and a local timestamp
# authority, all made here (signing-fixture.sh). Leaves the CA in WORK/ca and the signed,
# timestamped release in WORK/build/release for the tests that use it.
# Usage: release-token-signing.sh SOURCE_DIR WORK
set -u
. "$(dirname "$0")/signing-fixture.sh"
new_release_work "$1" "$2"
trap stop_tsa EXIT
# A PIN of this run's own, looked for afterwards all through the build tree.
pin="$(od -An -N6 -tu2 /dev/urandom | tr -d ' \n' | cut -c1-12)"
make_ca && make_token "$pin" && start_tsa || give_up "cannot make the token, the certificates or the timestamp authority"
cat "$ca/ca.pem" "$ca/tsa-ca.pem" >"$ca/trusted.pem"

token="-DVESKARN_SIGNING_PKCS11_MODULE=$token_module"

test_case "row 1" # a PKCS#12 file and a token at once: configuring names both settings
release_configure -DVESKARN_SIGNING_PFX="$ca/signer.key" "$token" -DVESKARN_SIGNING_KEY="$token_key" &&
    fail "both ways" "configuring went on"
grep -q "VESKARN_SIGNING_PFX and VESKARN_SIGNING_PKCS11_MODULE" "$build/configure.out" ||
    fail "both ways" "no message names both settings: $(cat "$build/configure.out")"

release_configure -DVESKARN_SIGNING_PFX= "$token" -DVESKARN_SIGNING_KEY="$token_key" \
    -DVESKARN_SIGNING_CERT="$ca/token-chain.pem" -DVESKARN_SIGNING_TIMESTAMP_URL="$tsa_url" \
    -DVESKARN_SIGNING_CA="$ca/trusted.pem" || fail "configure" "$(cat "$build/configure.out")"

test_case "row 2" # the token's key signs, the timestamp authority stamps, and both verify
if ! release_build VESKARN_SIGNING_PIN="$pin"; then
    fail "signed" "the build failed: $out"
else
    printf '%s' "$out" | grep -q "signed by /CN=Veskarn Token Publisher/O=Throwaway, timestamped .* by /CN=Veskarn Throwaway Timestamps" ||
        fail "signed" "no line names the signer and the timestamp: $out"
    check_signed_release "Veskarn Token Publisher" -CAfile "$ca/ca.pem" -TSA-CAfile "$ca/tsa-ca.pem"
    grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" || fail "signed" "the timestamp does not verify"
    osslsigncode remove-signature -in "$release" -out "$work/unsigned.exe" >/dev/null 2>&1 &&
        cmp -s "$work/unsigned.exe" "$build/VeskarnPatch.exe" ||
        fail "signed" "the release with its signature taken off is not the built image byte for byte"
    cp "$release" "$work/token-signed.exe" && cp "$release.buildinfo" "$work/token-signed.buildinfo"
fi

test_case "row 3" # a wrong PIN: named, and the token is asked once
refused "wrong PIN" "release: $token_key: wrong PIN (VESKARN_SIGNING_PIN)" VESKARN_SIGNING_PIN="1$pin"

test_case "row 4" # no PIN at all
refused "no PIN" "release: $token_key: VESKARN_SIGNING_PIN is not set" -u VESKARN_SIGNING_PIN

test_case "row 5" # a module that is no PKCS#11 library
printf 'not a shared object\n' >"$ca/not-a-module.so"
release_configure -DVESKARN_SIGNING_PKCS11_MODULE="$ca/not-a-module.so"
refused "module" "release: $ca/not-a-module.so: cannot load the PKCS#11 module" VESKARN_SIGNING_PIN="$pin"
release_configure "$token"

test_case "row 6" # no key at that URI
release_configure -DVESKARN_SIGNING_KEY="pkcs11:token=veskarn;object=nobody;type=private"
refused "no key" "release: pkcs11:token=veskarn;object=nobody;type=private: no private key at that URI" VESKARN_SIGNING_PIN="$pin"
release_configure -DVESKARN_SIGNING_KEY="$token_key"

test_case "row 7" # a certificate of another key
release_configure -DVESKARN_SIGNING_CERT="$ca/signer.pem"
refused "other certificate" "release: $ca/signer.pem: does not match the key $token_key" VESKARN_SIGNING_PIN="$pin"
release_configure -DVESKARN_SIGNING_CERT="$ca/token-chain.pem"

test_case "row 8" # a chain that the verification does not trust: the line names the setting that fixes it
release_configure -DVESKARN_SIGNING_CA="$ca/tsa-ca.pem"
refused "untrusted chain" "(name the publisher's root with -DVESKARN_SIGNING_CA=FILE" VESKARN_SIGNING_PIN="$pin"
release_configure -DVESKARN_SIGNING_CA="$ca/trusted.pem"

test_case "row 9" # a timestamp authority that does not verify: the signature alone is not enough
release_configure -DVESKARN_SIGNING_CA="$ca/ca.pem"
refused "untrusted timestamp" "release: $tsa_url: the signature carries no timestamp that verifies" VESKARN_SIGNING_PIN="$pin"
release_configure -DVESKARN_SIGNING_CA="$ca/trusted.pem"

test_case "row 10" # a timestamp server that does not answer
stop_tsa
refused "no timestamp server" "signing failed at the timestamp server $tsa_url" VESKARN_SIGNING_PIN="$pin"

test_case "row 11" # no chain file: the certificate is read from the token, beside the key
pkcs11-tool --module "$token_module" --token-label veskarn --login --pin "$pin" --write-object "$ca/token/leaf.pem" \
    --type cert --label publisher --id 01 >/dev/null 2>&1 || fail "certificate on the token" "cannot store it there"
release_configure -DVESKARN_SIGNING_CERT= -DVESKARN_SIGNING_TIMESTAMP_URL=
if release_build VESKARN_SIGNING_PIN="$pin"; then
    LC_ALL=C osslsigncode verify -CAfile "$ca/ca.pem" -in "$release" >"$work/verify-token-cert.log" 2>&1 &&
        grep -q "Subject: \(.*[/,]\)\?CN=Veskarn Token Publisher\([/,]\|$\)" "$work/verify-token-cert.log" ||
        fail "certificate on the token" "does not verify, or another signer: $(tail -n 3 "$work/verify-token-cert.log")"
else
    fail "certificate on the token" "the build failed: $out"
fi

# The signed, timestamped release of row 2, with its own buildinfo, is the one the end-to-end
# tests and the verifier's tests run.
[ ! -f "$work/token-signed.exe" ] || {
    cp "$work/token-signed.exe" "$release" && cp "$work/token-signed.buildinfo" "$release.buildinfo" &&
        (cd "$build/release" && sha256sum VeskarnPatch.exe >VeskarnPatch.exe.sha256)
}

test_case "row 12" # the PIN is nowhere in the build tree: cache, logs, generated files
secret_nowhere "$pin" "PIN"

verdict
