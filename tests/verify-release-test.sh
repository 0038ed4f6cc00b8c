#!/bin/sh
# tools/verify-release.sh against the release that release-signing.sh signed with its
# throwaway CA, against the one release-token-signing.sh signed on a token and timestamped,
# against the first changed by one byte and signed again with the same key (with diffoscope's
# report, and without one when diffoscope fails), against a signed release checked against a
# CA that did not issue its certificate, against an unsigned release, one with another linker
# version in its headers, a buildinfo naming a commit this checkout lacks and one naming none, a
# file that is no PE image and no file at all.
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
check "timestamp of an authority not trusted" 3 " by /CN=Veskarn Throwaway Timestamps, does not verify against $token_work/ca/ca.pem" \
    "verdict:          built from this source, but its signature does not verify" -- --ca "$token_work/ca/ca.pem" "$token_release"

check "signature not trusted" 3 "signature:        does not verify against $token_work/ca/tsa-ca.pem: the certificate chain is not trusted" \
    "verdict:          built from this source, but its signature does not verify" -- --ca "$token_work/ca/tsa-ca.pem" "$release"

# Bytes appended inside the certificate table, its size grown to hold them: the signature still
# verifies, as Windows takes it unless EnableCertPaddingCheck is set, but they are no one's word.
. "$src/release/signature.sh"
cp "$release" "$scratch/appended.exe"
printf 'appended bytes!!' >>"$scratch/appended.exe"
# The security directory's size, and the first WIN_CERTIFICATE's length, both 16 bytes longer.
directory=$(($(le "$release" 60 4) + 24 + 96 + 32))
table_at=$(le "$release" "$directory" 4)
put_le32 "$scratch/appended.exe" $((directory + 4)) $(($(le "$release" $((directory + 4)) 4) + 16))
put_le32 "$scratch/appended.exe" "$table_at" $(($(le "$release" "$table_at" 4) + 16))
check "bytes appended in the certificate table" 3 \
    "signature:        not the publisher's whole word: its certificate table holds " \
    "bytes past the signature, 16 of them not zero" \
    "verdict:          built from this source, but its signature does not verify" -- --ca "$ca/ca.pem" "$scratch/appended.exe"

# The release's buildinfo as a release built outside git has it: no commit.
sed 's/^source-commit: .*/source-commit: unknown/; s/^source-tree: .*/source-tree: unknown/' "$release.buildinfo" >"$scratch/archive.buildinfo"
# Every signature is counted, and the signer is held against the publisher's certificate.
# Another publisher of the same CA, and one whose certificate chains to nothing trusted.
issue_certificate "/CN=Veskarn Other Publisher/O=Throwaway" "$ca/signer.ext" "$ca/ca.pem" "$ca/ca.key" \
    "$scratch/other.key" "$scratch/other.pem" || give_up "cannot make another publisher's certificate"
self_signed_ca "/CN=Veskarn Self-Made" "$scratch/self.key" "$scratch/self.pem" || give_up "cannot make a self-made certificate"
# sign_as NAME OSSLSIGNCODE_ARGS...: signed with $scratch/NAME.pem and its key.
sign_as() {
    _who=$1
    shift
    osslsigncode sign -certs "$scratch/$_who.pem" -key "$scratch/$_who.key" -h sha256 -n VeskarnPatch "$@" >/dev/null 2>&1
}
sign_as other -nest -in "$release" -out "$scratch/nested-other.exe" && sign_as self -nest -in "$release" -out "$scratch/nested-self.exe" &&
    sign_as other -in "$work/build/VeskarnPatch.exe" -out "$scratch/other-signer.exe" || give_up "osslsigncode cannot sign with them"
check "a second signature nested, by another of the CA's" 3 \
    "signature:        not the publisher's whole word: a second signature is nested in it, by /CN=Veskarn Other Publisher/O=Throwaway" \
    -- --ca "$ca/ca.pem" --buildinfo "$release.buildinfo" "$scratch/nested-other.exe"
check "a second signature nested, by a self-made certificate" 3 "a second signature is nested in it, by /CN=Veskarn Self-Made" \
    -- --ca "$ca/ca.pem" "$scratch/nested-self.exe"
check "the publisher named" 0 "signer:           /CN=Veskarn Test Publisher/O=Throwaway, the publisher of $ca/signer.pem" \
    -- --ca "$ca/ca.pem" --publisher "$ca/signer.pem" "$release"
check "the rebuilt bytes signed by another of the CA's" 3 \
    "signer:           /CN=Veskarn Other Publisher/O=Throwaway, NOT the publisher of $ca/signer.pem, /CN=Veskarn Test Publisher/O=Throwaway" \
    "signature:        verifies against $ca/ca.pem" -- --ca "$ca/ca.pem" --publisher "$ca/signer.pem" "$scratch/other-signer.exe"
check "nobody vouched for the signer" 0 "signer:           /CN=Veskarn Other Publisher/O=Throwaway (nobody vouched for this signer" \
    -- --ca "$ca/ca.pem" "$scratch/other-signer.exe"
{ echo "releases: timestamped"; cat "$ca/signer.pem"; } >"$scratch/timestamped-publisher.pem"
check "no timestamp where the publisher's are timestamped" 3 \
    "timestamp:        none, where $scratch/timestamped-publisher.pem says that the publisher's releases are timestamped" \
    -- --ca "$ca/ca.pem" --publisher "$scratch/timestamped-publisher.pem" "$release"
{ echo "releases: timestamped"; cat "$token_work/ca/token/leaf.pem"; } >"$scratch/token-publisher.pem"
check "timestamped where the publisher's are" 0 "the publisher of $scratch/token-publisher.pem" "timestamp:        timestamped " \
    -- --ca "$token_work/ca/trusted.pem" --publisher "$scratch/token-publisher.pem" "$token_release"

# The checkout's own anchor, in a copy of this source whose release/publisher.pem the publisher
# filled in; its buildinfo names no commit, so the copy's tree is what is rebuilt.
anchored="$scratch/anchored"
mkdir -p "$anchored"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$anchored" -xf -
cat "$src/release/publisher.pem" "$ca/signer.pem" >"$anchored/release/publisher.pem"
verify_release="$anchored/tools/verify-release.sh"
check "the checkout's own anchor" 0 "the publisher of $anchored/release/publisher.pem" "verdict:          built from this source" \
    -- --ca "$ca/ca.pem" --buildinfo "$scratch/archive.buildinfo" "$release"
check "the checkout's own anchor, another signer" 3 "NOT the publisher of $anchored/release/publisher.pem" \
    -- --ca "$ca/ca.pem" --buildinfo "$scratch/archive.buildinfo" "$scratch/other-signer.exe"
verify_release="$src/tools/verify-release.sh"

# A second WIN_CERTIFICATE after the first, the table grown to hold it: another's signature.
second_at=$(($(le "$release" "$table_at" 4) + 7))
second_at=$((table_at + second_at / 8 * 8))
other_table=$(le "$scratch/other-signer.exe" $(($(le "$scratch/other-signer.exe" 60 4) + 24 + 96 + 32)) 4)
other_length=$(le "$scratch/other-signer.exe" "$other_table" 4)
head -c "$second_at" "$release" >"$scratch/second-entry.exe"
tail -c +$((other_table + 1)) "$scratch/other-signer.exe" | head -c $(((other_length + 7) / 8 * 8)) >>"$scratch/second-entry.exe"
put_le32 "$scratch/second-entry.exe" $((directory + 4)) $((second_at - table_at + (other_length + 7) / 8 * 8))
check "a second signature in the certificate table" 3 \
    "not the publisher's whole word: its certificate table holds a second signature, by /CN=Veskarn Other Publisher/O=Throwaway" \
    -- --ca "$ca/ca.pem" "$scratch/second-entry.exe"

# What no signature covers: an unsigned attribute; and, with the buildinfo that records the
# file published, its checksum and its certificate's length.
osslsigncode add -addUnauthenticatedBlob -in "$release" -out "$scratch/blob.exe" >/dev/null 2>&1 || give_up "osslsigncode cannot add a blob"
check "an unsigned attribute, no buildinfo" 3 "it carries an unsigned attribute 1.3.6.1.4.1.42921.1.2.1 of " \
    -- --ca "$ca/ca.pem" "$scratch/blob.exe"
check "an unsigned attribute, with the buildinfo" 3 "which no signature covers" "published:        not the file that VeskarnPatch.exe.buildinfo records" \
    -- --ca "$ca/ca.pem" --buildinfo "$release.buildinfo" "$scratch/blob.exe"
cp "$release" "$scratch/checksum.exe"
printf '\001' | dd of="$scratch/checksum.exe" bs=1 seek=$(($(le "$release" 60 4) + 88)) conv=notrunc status=none
check "the header's checksum changed" 3 "verdict:          built from this source, but not the file that was published" \
    "published:        not the file that VeskarnPatch.exe.buildinfo records (sha256-published " "in its header's checksum" \
    -- --ca "$ca/ca.pem" --buildinfo "$release.buildinfo" "$scratch/checksum.exe"
cp "$release" "$scratch/length.exe"
put_le32 "$scratch/length.exe" "$table_at" $(($(le "$release" "$table_at" 4) - 1))
# osslsigncode 2.5 (Debian 12's) then finds the signature's digest changed too, 2.9 does not:
# either way the line names the length.
check "a WIN_CERTIFICATE length no multiple of 8" 3 "published:        not the file that VeskarnPatch.exe.buildinfo records" \
    "in its WIN_CERTIFICATE's length, $(($(le "$release" "$table_at" 4) - 1)), which is no multiple of 8" \
    -- --ca "$ca/ca.pem" --buildinfo "$release.buildinfo" "$scratch/length.exe"
check "the file published, with its buildinfo" 0 "verdict:          built from this source" \
    -- --ca "$ca/ca.pem" --buildinfo "$release.buildinfo" "$release"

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

# A buildinfo that names a commit this checkout does not have: fetch it first; with no git
# checkout here (a source archive), no commit can be built.
sed 's/^source-commit: .*/source-commit: 0123456789abcdef0123456789abcdef01234567/' "$release.buildinfo" >"$scratch/elsewhere.buildinfo"
if git_checkout "$src"; then
    check "commit not here" 2 "commit 0123456789abcdef0123456789abcdef01234567, which is not in this checkout's history" \
        "git fetch origin 0123456789abcdef0123456789abcdef01234567" -- --buildinfo "$scratch/elsewhere.buildinfo" "$release"
else
    check "commit named, no git checkout" 2 "commit 0123456789abcdef0123456789abcdef01234567, and $src is not a git checkout" \
        -- --buildinfo "$scratch/elsewhere.buildinfo" "$release"
fi

# A buildinfo that names no commit, as a release built from a source archive has: this work
# tree, rebuilt with the recorded toolchain, and a line that says so.
check "buildinfo naming no commit" 0 "source:           this work tree, with the toolchain recorded: archive.buildinfo names no source commit" \
    "toolchain:        recorded in archive.buildinfo, rebuilt on this machine" "verdict:          built from this source" \
    -- --ca "$ca/ca.pem" --buildinfo "$scratch/archive.buildinfo" "$release"

printf 'MZ but nothing else of a PE image' >"$scratch/not-pe.exe"
check "not a PE image" 2 "is not a PE image" -- "$scratch/not-pe.exe"
check "no such file" 2 "$scratch/missing.exe" -- "$scratch/missing.exe"

verdict
