#!/bin/sh
# The README's lines for releasing and checking, run as written from the top folder of a copy
# of this source with no .git, as a source archive unpacks: the release command with the
# PKCS#12 file that it names (publisher.pfx, here one of the signing tests' throwaway CA, which
# SSL_CERT_FILE makes the system's store) and its password, the verifier on the path that it
# names, and a player's checksum check with the executable and its checksum file alone; first,
# tools/test.sh --help, which builds nothing.
# The copy lies in BUILD_DIR, not in TMPDIR, which may be mounted noexec.
# Usage: readme-commands.sh SOURCE_DIR BUILD_DIR
set -u
src=$(CDPATH='' cd "$1" && pwd)
. "$src/harness/scratch.sh"
work="" && scratch_dir work "$2"
. "$src/tests/verdict.sh"
. "$src/tests/readme-lines.sh"
ca="$work/ca"
mkdir -p "$ca"
. "$src/tests/signing-fixture.sh"
password="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
make_ca && make_pfx "$password" || give_up "cannot make the throwaway certificates"

copy="$work/Вескарн src"
mkdir -p "$copy"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - || give_up "cannot copy $src"
cp "$ca/signer.pfx" "$copy/publisher.pfx"
# The system's store, as OpenSSL names it, holds the throwaway CA: the release step and the
# verifier check the signature against it, as the README's lines have them do.
SSL_CERT_FILE="$ca/ca.pem"
export SSL_CERT_FILE

# run_here LINE: LINE as sh runs it in the copy's top folder; its output in $out, its exit code returned.
run_here() { out=$(cd "$copy" && sh -c "$1" 2>&1); }

block=$(readme_block "$src/README.md" "## Release it, check a download")
release_line=$(printf '%s\n' "$block" | grep -- '--target release')
check_line=$(printf '%s\n' "$block" | grep '^tools/verify-release.sh ')
player_line=$(tr '\n' ' ' <"$src/README.md" | grep -o '`sha256sum -c [^`]*`' | tr -d '`' | head -n 1)
renamed_line=$(tr '\n' ' ' <"$src/README.md" | grep -o '`sed [^`]* | sha256sum -c`' | tr -d '`' | head -n 1)

# Before anything is built: it must build nothing.
test_case "tools/test.sh --help"
run_here "tools/test.sh --help" || fail "exit code $?: $out"
printf '%s\n' "$out" | head -n 1 | grep -q '^Builds the patcher' || fail "it does not say first what it does: $out"
printf '%s\n' "$out" | grep -q 'ctest --help' || fail "it does not name what ctest takes: $out"
[ ! -e "$copy/build" ] || fail "it made build/"

# Every tool: --help gives its usage and exit 0, an option it does not know its usage and exit 2,
# at once, and neither builds nor installs anything.
for tool in tools/setup.sh tools/demo.sh tools/test.sh tools/verify-release.sh tools/in-debian.sh; do
    for row in "--help 0" "--no-such-option 2"; do
        test_case "$tool ${row% *}"
        started=$(date +%s)
        rc=0
        run_here "$tool ${row% *}" </dev/null || rc=$?
        [ $rc -eq "${row#* }" ] || fail "exit code $rc, not ${row#* }: $out"
        printf '%s\n' "$out" | grep -q 'usage: tools/' || fail "no usage line: $out"
        ! printf '%s\n' "$out" | grep -q '^setup: installing\|^-- \|^Preset CMake variables' || fail "it went on: $out"
        [ $(($(date +%s) - started)) -lt 10 ] || fail "it took 10 s or more"
        [ ! -e "$copy/build" ] || { fail "it made build/"; rm -rf "$copy/build"; }
    done
done

test_case "the README's release command"
case $release_line in
*"'…'"*) run_here "$(printf '%s' "$release_line" | sed "s/'…'/'$password'/")" ||
    fail "exit code $?: $(printf '%s\n' "$out" | tail -n 5)" ;;
*) fail "no release command with a password of '…' to fill in: ${release_line:-none}" ;;
esac
[ -f "$copy/build/release/VeskarnPatch.exe" ] || fail "no build/release/VeskarnPatch.exe after it"

test_case "the README's check of the release"
if [ -z "$check_line" ]; then
    fail "no tools/verify-release.sh line"
else
    run_here "$check_line" || fail "exit code $?: $out"
    printf '%s\n' "$out" | grep -qx 'verdict: *built from this source' || fail "not the verdict of this build: $out"
    printf '%s\n' "$out" | grep -q '^source: *this work tree' || fail "no line saying that the tree, not a commit, was checked: $out"
fi

test_case "the README's checksum check, beside the executable alone"
mkdir -p "$work/download"
cp "$copy/build/release/VeskarnPatch.exe" "$copy/build/release/VeskarnPatch.exe.sha256" "$work/download/" 2>/dev/null ||
    fail "no release files to download"
if [ -z "$player_line" ]; then
    fail "no sha256sum -c line"
else
    out=$(cd "$work/download" && sh -c "$player_line" 2>&1) || fail "exit code $?: $out"
fi

test_case "the README's checksum check of a download that a browser renamed"
mkdir -p "$work/renamed"
cp "$copy/build/release/VeskarnPatch.exe" "$work/renamed/VeskarnPatch (1).exe" &&
    cp "$copy/build/release/VeskarnPatch.exe.sha256" "$work/renamed/" || fail "no release files to download"
if [ -z "$renamed_line" ]; then
    fail "no line that checks a renamed download"
else
    # sha256sum's words in one language, whatever the user's.
    out=$(cd "$work/renamed" && LC_ALL=C sh -c "$renamed_line" 2>&1) || fail "exit code $?: $out"
    printf '%s\n' "$out" | grep -qx 'VeskarnPatch (1).exe: OK' || fail "it did not check the renamed file: $out"
    printf 'x' >>"$work/renamed/VeskarnPatch (1).exe"
    out=$(cd "$work/renamed" && sh -c "$renamed_line" 2>&1) && fail "a changed file passed: $out"
fi

verdict
