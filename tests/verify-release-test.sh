#!/bin/sh
# tools/verify-release.sh against the release that release-signing.sh signed with its
# throwaway CA, against the one release-token-signing.sh signed on a token and timestamped,
# against the first changed by one byte and signed again with the same key (with diffoscope's
# report, and without one when diffoscope fails), against a signed release checked against a
# CA that did not issue its certificate, against an unsigned release, one with another linker
# version in its headers, a buildinfo naming a commit this checkout lacks, a file that is no
# PE image and no file at all.
# Usage: verify-release-test.sh SOURCE_DIR RELEASE_WORK TOKEN_RELEASE_WORK
set -u
src=$1 work=$2 token_work=$3
ca="$work/ca"
release="$work/build/release/VeskarnPatch.exe"
. "$(dirname "$0")/../harness/scratch.sh"
scratch="" && scratch_dir scratch

. "$(dirname "$0")/verify-check.sh"
verify_release="$src/tools/verify-release.sh"
. "$(dirname "$0")/signing-fixture.sh"

[ -f "$release" ] || give_up "no signed release; run release_signing first"
before=$(sha256sum "$release")
check "signed release" 0 "signer:           /CN=Veskarn Test Publisher" "verifies against $ca/ca.pem" \
    "timestamp:        none" "verdict:          built from this source" \
    "toolchain:        recorded in VeskarnPatch.exe.buildinfo, rebuilt on this machine" \
    -- --ca "$ca/ca.pem" "$release"
[ "$before" = "$(sha256sum "$release")" ] || fail "the published file was changed"

# One byte of the payloads changed, then signed again with the same key: a good signature over
# another build.
resign_changed_rsrc "$work/build/VeskarnPatch.exe" "$scratch/resigned.exe"
check "changed and signed again" 1 "verifies against $ca/ca.pem" \
    "NOT built from this source: the first difference is at offset $changed_at" ", in .rsrc" \
    -- --ca "$ca/ca.pem" "$scratch/resigned.exe"
check_report "$changed_at" 51

# A diffoscope that fails: no report, and the verdict and its exit code as they were.
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "diffoscope: stub that always fails" >&2\nexit 2\n' >"$scratch/bin/diffoscope"
chmod +x "$scratch/bin/diffoscope"
path=$PATH
PATH="$scratch/bin:$PATH"
check "changed, diffoscope fails" 1 "NOT built from this source" \
    "report:           none: diffoscope exited 2: diffoscope: stub that always fails" \
    -- --ca "$ca/ca.pem" "$scratch/resigned.exe"
PATH=$path

token_release="$token_work/build/release/VeskarnPatch.exe"
[ -f "$token_release" ] || give_up "no token-signed release; run release_token_signing first"
check "signed on a token, timestamped" 0 "signer:           /CN=Veskarn Token Publisher/O=Throwaway" \
    "timestamp:        timestamped " " by /CN=Veskarn Throwaway Timestamps, verifies" "verdict:          built from this source" \
    -- --ca "$token_work/ca/trusted.pem" "$token_release"
check "timestamp of an authority not trusted" 0 " by /CN=Veskarn Throwaway Timestamps, does not verify against $token_work/ca/ca.pem" \
    "verdict:          built from this source" -- --ca "$token_work/ca/ca.pem" "$token_release"

check "signature not trusted" 3 "signature:        does not verify against $token_work/ca/tsa-ca.pem: the certificate chain is not trusted" \
    "verdict:          built from this source, but its signature does not verify" -- --ca "$token_work/ca/tsa-ca.pem" "$release"

# Bytes appended inside the certificate table, its size grown to hold them: the signature still
# verifies, as Windows takes it unless EnableCertPaddingCheck is set, but they are no one's word.
. "$src/release/signature.sh"
cp "$release" "$scratch/appended.exe"
printf 'appended bytes!!' >>"$scratch/appended.exe"
# put_le32 FILE OFFSET N: N as four little-endian bytes at OFFSET.
put_le32() {
    # shellcheck disable=SC2059 # the format is the four bytes, as octal escapes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# The security directory's size, and the first WIN_CERTIFICATE's length, both 16 bytes longer.
directory=$(($(le "$release" 60 4) + 24 + 96 + 32))
table_at=$(le "$release" "$directory" 4)
put_le32 "$scratch/appended.exe" $((directory + 4)) $(($(le "$release" $((directory + 4)) 4) + 16))
put_le32 "$scratch/appended.exe" "$table_at" $(($(le "$release" "$table_at" 4) + 16))
check "bytes appended in the certificate table" 3 \
    "signature:        not the publisher's whole word: its certificate table holds " \
    "bytes past the signature, 16 of them not zero" \
    "verdict:          built from this source, but its signature does not verify" -- --ca "$ca/ca.pem" "$scratch/appended.exe"

cp "$work/build/VeskarnPatch.exe" "$scratch/unsigned.exe"
# Without a buildinfo: this checkout, built with this machine's toolchain.
check "unsigned release" 0 "signer:           unsigned" "verdict:          built from this source" \
    "toolchain:        i686-w64-mingw32-gcc" \
    -- "$scratch/unsigned.exe"

# Another linker version in the headers, and no buildinfo: the toolchain may be why.
pe=$(od -An -tu4 -j 60 -N4 "$scratch/unsigned.exe" | tr -d ' ')
cp "$scratch/unsigned.exe" "$scratch/other-linker.exe"
printf '\077' | dd of="$scratch/other-linker.exe" bs=1 seek=$((pe + 26)) conv=notrunc status=none
check "other toolchain, no buildinfo" 1 "NOT built from this source: the first difference is at offset $((pe + 26))" \
    "in the PE headers" "another toolchain alone makes the PE headers differ first" -- "$scratch/other-linker.exe"

# A buildinfo that names a commit this checkout does not have: fetch it first.
sed 's/^source-commit: .*/source-commit: 0123456789abcdef0123456789abcdef01234567/' "$release.buildinfo" >"$scratch/elsewhere.buildinfo"
check "commit not here" 2 "commit 0123456789abcdef0123456789abcdef01234567, which is not in this checkout's history" \
    "git fetch origin 0123456789abcdef0123456789abcdef01234567" -- --buildinfo "$scratch/elsewhere.buildinfo" "$release"

printf 'MZ but nothing else of a PE image' >"$scratch/not-pe.exe"
check "not a PE image" 2 "is not a PE image" -- "$scratch/not-pe.exe"
check "no such file" 2 "$scratch/missing.exe" -- "$scratch/missing.exe"

verdict
