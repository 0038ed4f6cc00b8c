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
make_ca && make_pfx "$password" || give_up "cannot make the throwaway certificates"

mkdir -p "$build"

# The boxes' captions and texts as a player sees them, held here as the end-to-end tests hold them.
messages="Все отлично!
Установленная версия игры 'Вескарн' успешно исправлена.
Ошибка!
Либо игра не установлена, либо уже исправлена."

# check_note HELP: the players' note beside the release is UTF-8 with a BOM and CR LF line
# ends, holds each caption and text as the executable shows it (its Windows-1251 bytes are in
# the image) and the line HELP, and the checksum file covers it.
check_note() {
    _note="$build/release/ПРОЧТИ.txt"
    [ -s "$_note" ] || { fail "note" "no $_note"; return; }
    [ "$(head -c 3 "$_note" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "note" "no UTF-8 byte order mark"
    iconv -f UTF-8 -t UTF-8 "$_note" >/dev/null 2>&1 || fail "note" "not valid UTF-8"
    [ "$(tr -cd '\r' <"$_note" | wc -c)" -eq "$(tr -cd '\n' <"$_note" | wc -c)" ] &&
        [ "$(tail -c 2 "$_note" | od -An -c | tr -d ' ')" = '\r\n' ] &&
        awk '!/\r$/ { exit 1 }' "$_note" || fail "note" "a line that does not end in CR LF"
    while IFS= read -r _text; do
        grep -qF -- "«$_text»" "$_note" || { fail "note" "no «$_text»"; continue; }
        LC_ALL=C grep -qaF -- "$(printf '%s' "$_text" | iconv -f UTF-8 -t CP1251)" "$release" ||
            fail "note" "the executable does not show \"$_text\""
    done <<EOF
$messages
EOF
    [ -s "$build/patch-targets.txt" ] || fail "note" "no $build/patch-targets.txt to name the targets"
    while read -r _file _rest; do
        _file=$(printf '%s' "$_file" | sed 's|/|\\|g')
        tr -d '\r' <"$_note" | grep -qxF -- "   $_file" || fail "note" "no line names the target $_file"
    done <"$build/patch-targets.txt"
    tr -d '\r' <"$_note" | grep -qxF -- "$1" || fail "note" "no line \"$1\""
    (cd "$build/release" && LC_ALL=C sha256sum -c --quiet ПРОЧТИ.txt.sha256) || fail "note" "its checksum file"
}

test_case "row 1" # no certificate: the unsigned image and its checksum, and a line that says so
release_configure -DVESKARN_SIGNING_PFX=
if ! release_build VESKARN_SIGNING_PASSWORD=; then
    fail "unsigned" "the build failed: $out"
else
    printf '%s' "$out" | grep -q "VeskarnPatch.exe is unsigned" || fail "unsigned" "no line says it is unsigned: $out"
    cmp -s "$release" "$build/VeskarnPatch.exe" || fail "unsigned" "the release is not the built image"
    (cd "$build/release" && LC_ALL=C sha256sum -c --quiet VeskarnPatch.exe.sha256) || fail "unsigned" "checksum file"
    check_note "Адрес поддержки издатель не указал."
    printf '%s' "$out" | grep -q "names no place to get help; configure with -DVESKARN_SUPPORT_URL=URL" ||
        fail "unsigned" "no line asks for a support address: $out"
fi

release_configure -DVESKARN_SIGNING_PFX="$ca/signer.pfx"

test_case "row 2" # a wrong password stops the build, says so, and leaves no release executable
refused "wrong password" "release: $ca/signer.pfx: wrong password (VESKARN_SIGNING_PASSWORD)" \
    VESKARN_SIGNING_PASSWORD="not-$password"

test_case "row 3" # no password at all: the line names the variable to set
refused "no password" "release: $ca/signer.pfx: VESKARN_SIGNING_PASSWORD is not set" -u VESKARN_SIGNING_PASSWORD

test_case "row 4" # a file that is not PKCS#12 (the certificate alone, in PEM) stops the build, saying so
release_configure -DVESKARN_SIGNING_PFX="$ca/signer.pem"
refused "not PKCS#12" "release: $ca/signer.pem: not a PKCS#12 file; export the key with its certificate chain" \
    VESKARN_SIGNING_PASSWORD="$password"
release_configure -DVESKARN_SIGNING_PFX="$ca/signer.pfx"

test_case "row 5" # a chain the verification does not trust: the line names the setting that fixes it
release_configure -DVESKARN_SIGNING_CA="$ca/signer.pem"
refused "untrusted chain" "the certificate chain is not trusted: " VESKARN_SIGNING_PASSWORD="$password"
printf '%s' "$out" | grep -qF -- "(name the publisher's root with -DVESKARN_SIGNING_CA=FILE" ||
    fail "untrusted chain" "no line names -DVESKARN_SIGNING_CA: $out"
release_configure -DVESKARN_SIGNING_CA="$ca/ca.pem"

test_case "row 6" # signed with the throwaway certificate: verifies against its CA, checksum matches
if ! release_build VESKARN_SIGNING_PASSWORD="$password"; then
    fail "signed" "the build failed: $out"
else
    check_signed_release "Veskarn Test Publisher" -CAfile "$ca/ca.pem"
    grep -q "Timestamp is not available" "$work/verify.log" || fail "signed" "a timestamp without a server named"
    LC_ALL=C osslsigncode verify -CAfile "$ca/ca.pem" -in "$build/VeskarnPatch.exe" 2>&1 | grep -q "No signature found" ||
        fail "signed" "the build's own image was signed too; the tests run against it unsigned"
fi

test_case "row 7" # the support address in the note, taken literally
release_configure -DVESKARN_SUPPORT_URL='https://example.org/help?from=note&lang=ru#\1'
if ! release_build VESKARN_SIGNING_PASSWORD="$password"; then
    fail "support address" "the build failed: $out"
else
    check_note 'https://example.org/help?from=note&lang=ru#\1'
fi
release_configure -DVESKARN_SUPPORT_URL=

test_case "row 8" # one byte changed inside the signed image breaks the signature
cp "$release" "$work/changed.exe"
printf 'Z' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
cmp -s "$release" "$work/changed.exe" && fail "changed byte" "the byte was already Z"
if LC_ALL=C osslsigncode verify -CAfile "$ca/ca.pem" -in "$work/changed.exe" >"$work/changed.log" 2>&1; then
    fail "changed byte" "still verifies"
fi
grep -q MISMATCH "$work/changed.log" || fail "changed byte" "no digest mismatch reported"

test_case "row 9" # the password is nowhere in the build tree: cache, logs, generated files
secret_nowhere "$password" "password"

verdict
