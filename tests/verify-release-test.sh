#!/bin/sh
# tools/verify-release.sh against the release that release-signing.sh signed with its
# throwaway CA, against the one release-token-signing.sh signed on a token and timestamped,
# against the first changed by one byte and signed again with the same key (with diffoscope's
# report, and without one when diffoscope fails), against the first swapped for that one while
# the checks run, against a signed release checked against a
# CA that did not issue its certificate, against an unsigned release, one with another linker
# version in its headers, a buildinfo naming a commit this checkout lacks and one naming none, a
# file that is no PE image and no file at all; three days on, when the certificates have expired;
# forgeries of what no signature covers (a second timestamp, a certificate outside the chain, a
# CRL, a token's own extras, a second signer); hostile buildinfos and file names; a publisher's
# file of two certificates; an older release's commit.
# Usage: verify-release-test.sh SOURCE_DIR RELEASE_WORK TOKEN_RELEASE_WORK
set -u
src=$1 work=$2 token_work=$3
ca="$work/ca"
release="$work/build/release/VeskarnPatch.exe"
. "$(dirname "$0")/../harness/scratch.sh"
# Beside the release's work, not in TMPDIR: copies of this source and stand-ins run from it.
scratch="" && scratch_dir scratch "$(dirname "$work")"

. "$(dirname "$0")/verify-check.sh"
verify_release="$src/tools/verify-release.sh"
. "$(dirname "$0")/signing-fixture.sh"

[ -f "$release" ] || give_up "no signed release; run release_signing first"
before=$(sha256sum "$release")
# One source rebuilt with one toolchain gives one executable: the first rebuild of each is made,
# and the checks after it take its bytes (release/rebuild.sh).
VESKARN_REBUILD_CACHE="$scratch/rebuilds"
export VESKARN_REBUILD_CACHE
check "signed release" 0 "signer:           /CN=Veskarn Test Publisher" "verifies against $ca/ca.pem" \
    "timestamp:        none" "verdict:          built from this source" \
    "toolchain:        recorded in VeskarnPatch.exe.buildinfo, rebuilt on this machine" \
    -- --ca "$ca/ca.pem" "$release"
case $out in *"its executable taken"*) fail "the first rebuild was not made: it took an executable kept before it" ;; esac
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

# The download swapped for that changed twin just after osslsigncode verified it, as a folder
# that another program writes can do: every check reads the one copy taken first.
mkdir -p "$scratch/swap" "$scratch/swap-bin"
cp "$release" "$release.buildinfo" "$scratch/swap/"
printf '#!/bin/sh
"%s" "$@"
rc=$?
[ "$1" != verify ] || cp "%s" "%s"
exit $rc
' "$(command -v osslsigncode)" \
    "$scratch/resigned.exe" "$scratch/swap/VeskarnPatch.exe" >"$scratch/swap-bin/osslsigncode"
chmod +x "$scratch/swap-bin/osslsigncode"
PATH="$scratch/swap-bin:$path" check "swapped once its signature verified" 0 "signature:        verifies against $ca/ca.pem" \
    "sha256 published: $(sha256sum <"$release" | cut -d' ' -f1)" "verdict:          built from this source" \
    -- --ca "$ca/ca.pem" "$scratch/swap/VeskarnPatch.exe"
cmp -s "$scratch/swap/VeskarnPatch.exe" "$scratch/resigned.exe" || fail "the download was not swapped, so the check proves nothing"

token_release="$token_work/build/release/VeskarnPatch.exe"
[ -f "$token_release" ] || give_up "no token-signed release; run release_token_signing first"
check "signed on a token, timestamped" 0 "signer:           /CN=Veskarn Token Publisher/O=Throwaway" \
    "timestamp:        timestamped " " by /CN=Veskarn Throwaway Timestamps, verifies" "verdict:          built from this source" \
    "rebuild: the same source and toolchain as a rebuild before it in $VESKARN_REBUILD_CACHE; its executable taken" \
    -- --ca "$token_work/ca/trusted.pem" "$token_release"
# Three days on, both certificates have expired (they are made for two): a timestamped signature
# still holds, as Windows takes it, and one without a timestamp does not.
three_days_on() { faketime -f '+3d' "$src/tools/verify-release.sh" "$@"; }
verify_release=three_days_on
check "the certificate expired after its timestamp" 0 "timestamp:        timestamped " ", verifies" \
    -- --ca "$token_work/ca/trusted.pem" "$token_release"
check "the certificate expired, no timestamp" 3 "signature:        does not verify against $ca/ca.pem" \
    -- --ca "$ca/ca.pem" "$release"
verify_release="$src/tools/verify-release.sh"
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
# The checksum's low byte with its lowest bit flipped: changed whatever the release's checksum is.
checksum_at=$(($(le "$release" 60 4) + 88))
# shellcheck disable=SC2059 # the format is the byte, as an octal escape
printf "$(printf '\\%03o' $(($(le "$release" "$checksum_at" 1) ^ 1)))" |
    dd of="$scratch/checksum.exe" bs=1 seek="$checksum_at" conv=notrunc status=none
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

# The signature held to a release's shape: each forgery below changes only what no signature
# covers (tests/support/der-edit.py), and is attached again to the unsigned image, so that
# osslsigncode alone would still pass it.
der_edit() { python3 "$src/tests/support/der-edit.py" "$@"; }
osslsigncode remove-signature -in "$token_release" -out "$scratch/token-unsigned.exe" >/dev/null 2>&1 &&
    pe_signature "$token_release" "$scratch/token-signature.der" && pe_signature "$scratch/nested-other.exe" "$scratch/nested-signature.der" &&
    pe_signature "$scratch/other-signer.exe" "$scratch/other-signature.der" || give_up "cannot read the releases' signatures"
# forge NAME SIGNATURE UNSIGNED EDIT ARGS...: SIGNATURE with EDIT, attached to UNSIGNED as $scratch/forged-NAME.exe.
forge() {
    _name=$1 _signature=$2 _unsigned=$3
    shift 3
    rm -f "$scratch/forged-$_name.exe"
    der_edit "$_signature" "$scratch/forged-$_name.der" "$@" || give_up "der-edit cannot make $_name"
    der_edit attach "$_unsigned" "$scratch/forged-$_name.der" "$scratch/forged-$_name.exe" ||
        give_up "der-edit cannot attach the $_name signature"
}
# A timestamp authority nobody trusts, its token over other data.
rogue="$scratch/rogue"
make_tsa "$rogue" "/CN=Nobody's Timestamps CA" "/CN=Nobody's Timestamps" "$rogue/ca.pem" ||
    give_up "cannot make the rogue timestamp authority"
openssl ts -query -data "$rogue/tsa.ext" -sha256 -cert -out "$rogue/query.tsq" 2>/dev/null &&
    openssl ts -reply -config "$rogue/tsa.cnf" -queryfile "$rogue/query.tsq" -token_out -out "$rogue/token.der" 2>/dev/null ||
    give_up "the rogue authority makes no token"
head -c 65536 /dev/urandom >"$scratch/64k"
openssl x509 -in "$ca/signer.pem" -outform DER -out "$scratch/signer.der"
self_signed_ca "/CN=Veskarn Token Publisher/O=Throwaway" "$scratch/namesake.key" "$scratch/namesake.pem" &&
    openssl x509 -in "$scratch/namesake.pem" -outform DER -out "$scratch/namesake.der" || give_up "cannot make the namesake certificate"
printf '[ ca ]\ndefault_ca = c\n[ c ]\ndatabase = %s/index\ndefault_md = sha256\ndefault_crl_days = 1\n' "$rogue" >"$rogue/crl.cnf"
: >"$rogue/index"
openssl ca -config "$rogue/crl.cnf" -gencrl -keyfile "$rogue/ca.key" -cert "$rogue/ca.pem" -out "$rogue/crl.pem" 2>/dev/null &&
    openssl crl -in "$rogue/crl.pem" -outform DER -out "$rogue/crl.der" || give_up "cannot make a CRL"
trusted="$token_work/ca/trusted.pem"
unsigned_token="$scratch/token-unsigned.exe"
# Row: the edit, its OID (for an attribute of its own), its file, the line that must name it.
for row in \
    "timestamp-first||$rogue/token.der|it carries 2 timestamp attributes, where a signature has one" \
    "timestamp-last||$rogue/token.der|it carries 2 timestamp attributes, where a signature has one" \
    "timestamp-value||$scratch/64k|its timestamp attribute holds 2 values, where it has one" \
    "token-attribute||$scratch/64k|its timestamp token carries an unsigned attribute 1.3.6.1.4.1.99999.7 of 65541 bytes" \
    "token-signer|||its timestamp token holds 2 signers, where it has one" \
    "certificate||$scratch/namesake.der|its certificate bag holds a certificate outside the signer's chain, /CN=Veskarn Token Publisher/O=Throwaway" \
    "crl||$rogue/crl.der|its signed data carries 1 CRLs, which no signature covers" \
    "attribute|1.3.6.1.4.1.311.3.3.1.9|$scratch/64k|it carries an unsigned attribute 1.3.6.1.4.1.311.3.3.1.9 of 65541 bytes" \
    "signer||$scratch/other-signature.der|its signed data holds 2 signers"; do
    edit=${row%%|*} rest=${row#*|}
    oid=${rest%%|*} rest=${rest#*|}
    file=${rest%%|*} line=${rest#*|}
    test_case "forging $edit"
    forge "$edit" "$scratch/token-signature.der" "$unsigned_token" "$edit" ${oid:+"$oid"} ${file:+"$file"}
    check "forged: $edit" 3 "signature:        not the publisher's whole word: " "$line" \
        -- --ca "$trusted" --buildinfo "$token_release.buildinfo" "$scratch/forged-$edit.exe"
done
# With two tokens, neither is named as the one that verified, whichever comes first.
for edit in timestamp-first timestamp-last timestamp-value; do
    check "forged: $edit, the timestamp line" 3 "timestamp:        more than one token, of which none is taken" \
        -- --ca "$trusted" "$scratch/forged-$edit.exe"
    printf '%s' "$out" | grep -q "Nobody's Timestamps" && fail "the rogue authority is named: $out"
done
test_case "forging a nested signature without its certificate"
forge nested-without-certificate "$scratch/nested-signature.der" "$work/build/VeskarnPatch.exe" nested-without-certificate
check "forged: a nested signature without its certificate" 3 \
    "a second signature is nested in it, by a signer whose certificate it does not carry" \
    -- --ca "$ca/ca.pem" "$scratch/forged-nested-without-certificate.exe"
# The publisher held by its certificate, not its name: the same subject, another key.
issue_certificate "/CN=Veskarn Test Publisher/O=Throwaway" "$ca/signer.ext" "$ca/ca.pem" "$ca/ca.key" \
    "$scratch/twin.key" "$scratch/twin.pem" && sign_as twin -in "$work/build/VeskarnPatch.exe" -out "$scratch/twin-signer.exe" ||
    give_up "cannot sign as the publisher's namesake"
check "the publisher's name, another key" 3 "NOT the publisher of $ca/signer.pem, /CN=Veskarn Test Publisher/O=Throwaway" \
    -- --ca "$ca/ca.pem" --publisher "$ca/signer.pem" "$scratch/twin-signer.exe"
# A publisher's file is one certificate, PEM or DER.
cat "$scratch/other.pem" "$ca/signer.pem" >"$scratch/two-publishers.pem"
check "a publisher file of two certificates" 2 "$scratch/two-publishers.pem holds 2 certificates" \
    -- --ca "$ca/ca.pem" --publisher "$scratch/two-publishers.pem" "$scratch/other-signer.exe"
check "the publisher's certificate in DER" 0 "the publisher of $scratch/signer.der" \
    -- --ca "$ca/ca.pem" --publisher "$scratch/signer.der" "$release"
cat "$scratch/signer.der" "$scratch/namesake.der" >"$scratch/two-publishers.der"
check "a DER publisher file with more after it" 2 "is not one certificate that OpenSSL can read" \
    -- --ca "$ca/ca.pem" --publisher "$scratch/two-publishers.der" "$release"

# Hostile buildinfos, refused before any build, within seconds, with one line naming the field.
check_timeout=60
mkdir -p "$scratch/beside"
cp "$release" "$scratch/beside/VeskarnPatch.exe"
ln -s /dev/zero "$scratch/beside/VeskarnPatch.exe.buildinfo"
check "a buildinfo that is a link to /dev/zero, beside the download" 2 "is not a regular file" -- "$scratch/beside/VeskarnPatch.exe"
[ "$took" -le 5 ] || fail "it took $took s"
mkfifo "$scratch/fifo.buildinfo"
check "a buildinfo that is a FIFO" 2 "is not a regular file" -- --buildinfo "$scratch/fifo.buildinfo" "$release"
[ "$took" -le 5 ] || fail "it took $took s"
head -c 70000 /dev/zero | tr '\000' 'a' >"$scratch/big.buildinfo"
check "a buildinfo of 70000 bytes" 2 "holds more than 65536 bytes" -- --buildinfo "$scratch/big.buildinfo" "$release"
for row in \
    "s/^debian-release: .*/debian-release: 12$(printf '\033')[2K/|holds a byte that no field of a buildinfo has" \
    "s/^sha256-published: .*/&$(printf '\r')/|holds a byte that no field of a buildinfo has" \
    "s/^\(package: cmake \)/\1-/|the version of cmake does not begin with a digit" \
    "/^package: cmake /p|the package cmake is named twice" \
    "/^package: mingw-w64-common /d|it records no version of the package mingw-w64-common" \
    "/^package: /d|it records no version of the package" \
    "s/^\(package: cmake .*\)/\1 --allow-unauthenticated/|the version of cmake does not begin with a digit, or holds what no Debian version holds" \
    "s/^package: cmake /package: --cmake /|a package line names --cmake, which is no package of the toolchain" \
    "/^source-tree: /p|the field source-tree is there twice" \
    "s/^source-commit: .*/source-commit: 0123abc/|source-commit is neither 40 hex digits nor unknown" \
    "\$a\\
extra: line|is no field of a buildinfo: extra"; do
    sed "${row%%|*}" "$release.buildinfo" >"$scratch/hostile.buildinfo"
    check "a hostile buildinfo: ${row%%|*}" 2 "verify-release: the buildinfo $scratch/hostile.buildinfo: " "${row#*|}" \
        -- --buildinfo "$scratch/hostile.buildinfo" "$release"
    no_control_bytes
    [ "$took" -le 5 ] || fail "it took $took s"
done
check_timeout=""
sed '/^sha256-published: /d' "$release.buildinfo" >"$scratch/unpublished.buildinfo"
check "a buildinfo without sha256-published" 0 \
    "published:        not checked: unpublished.buildinfo records no sha256-published" \
    -- --ca "$ca/ca.pem" --buildinfo "$scratch/unpublished.buildinfo" "$release"

# A download's name is printed as text and reaches every tool whole: a newline that would make
# a verdict line of its own, a terminal's escape, a backslash that sha256sum would escape; a
# relative name that begins with "-".
newline='
'
odd="$scratch/odd${newline}verdict:          built from this source$(printf '\033[8m')\\name.exe"
cp "$release" "$odd" && cp "$release.buildinfo" "$odd.buildinfo"
check "a download's name with a newline, an escape and a backslash" 0 "verdict:          built from this source" \
    "published:        the file that odd?verdict:          built from this source?[8m\\name.exe.buildinfo records" \
    -- --ca "$ca/ca.pem" "$odd"
no_control_bytes
cp "$release" "$scratch/-v.exe"
here=$(pwd)
cd "$scratch" || give_up "cannot enter $scratch"
check "a relative name beginning with -" 0 "verdict:          built from this source" -- --ca "$ca/ca.pem" -v.exe
check "a relative name beginning with -, after --" 0 "verdict:          built from this source" -- --ca "$ca/ca.pem" -- -v.exe
cd "$here" || give_up "cannot go back to $here"
check "an unknown option" 2 "usage: tools/verify-release.sh" -- --nonsense "$release"
test_case "--help"
"$verify_release" --help >"$scratch/help.out" 2>&1 && grep -q "^usage: tools/verify-release.sh" "$scratch/help.out" ||
    fail "no usage, or not exit 0: $(cat "$scratch/help.out")"

# Which release it is: the commit its buildinfo records, against this checkout's HEAD, in a
# clone one commit past it, with a tag there.
if git_checkout "$src"; then
    released=$(buildinfo_value "$release.buildinfo" source-commit)
    check "the release's own commit" 0 "source:           commit $released, this checkout's HEAD" \
        -- --ca "$ca/ca.pem" "$release"
    test_case "an older release"
    # Through a bundle: a checkout of another owner's (a chroot's) is one git will not clone.
    source_git "$src" bundle create "$scratch/later.bundle" HEAD >/dev/null 2>&1 &&
        git -c advice.detachedHead=false clone -q "$scratch/later.bundle" "$scratch/later" &&
        git -C "$scratch/later" checkout -q "$released" &&
        git -C "$scratch/later" tag v-old "$released" &&
        git -C "$scratch/later" -c user.name=t -c user.email=t@t commit -q --allow-empty -m later ||
        give_up "cannot make a later clone"
    # This verifier, whatever the clone's commits hold: it builds from the history, not the tree.
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch/later" -xf - ||
        give_up "cannot copy this verifier into the clone"
    verify_release="$scratch/later/tools/verify-release.sh"
    check "an older release" 0 "source:           commit $released, 1 commit behind this checkout's HEAD" \
        "an older release, which docs/verifying.md says how to weigh; tagged v-old" \
        -- --ca "$ca/ca.pem" "$release"
    verify_release="$src/tools/verify-release.sh"
else
    # Outside a git checkout the release records no commit, so there is none to place.
    test_case "an older release"
    [ "$(buildinfo_value "$release.buildinfo" source-commit)" = unknown ] ||
        fail "$src is no git checkout, yet the release records a commit"
fi

printf 'MZ but nothing else of a PE image' >"$scratch/not-pe.exe"
check "not a PE image" 2 "is not a PE image" -- "$scratch/not-pe.exe"
check "no such file" 2 "$scratch/missing.exe" -- "$scratch/missing.exe"

verdict
