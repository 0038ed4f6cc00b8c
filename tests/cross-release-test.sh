#!/bin/sh
# Releases checked across Debian releases by tools/verify-release.sh, through the buildinfo
# beside them. A release built and signed in a minimal root of another Debian release, checked
# from this machine: this source, built (exit 0); the same release with one byte of .rsrc
# changed and signed again with the same key: another build, in .rsrc, with diffoscope's report
# (exit 1); a buildinfo that names a compiler version no root can provide: cannot check here,
# naming both versions (exit 4). Then the other way: a release built and signed here, checked
# from inside that root, which has no cached root of this machine's release and so rebuilds it
# in a fresh one made within: exit 0, and its changed twin exit 1 (for stable and testing; an
# unstable root checks the first way alone).
# Needs root, as tools/in-debian.sh does.
# Usage: cross-release-test.sh RELEASE (roots/releases.sh)
set -u
. "$(dirname "$0")/verify-check.sh"
suite=$(debian_suite "$1") || debian_unknown cross-release-test "$1"
release=$(debian_number "$suite")
. "$top/harness/scratch.sh"
work="" && scratch_dir work

# A throwaway CA and signing key, handed to the root through its /srv/out.
ca="$work/out/ca"
mkdir -p "$ca"
. "$top/tests/signing-fixture.sh"
od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$ca/password"
make_ca && make_pfx "$(cat "$ca/password")" ||
    give_up "cannot make the throwaway certificates"
# sh -c "$signed_release" sh BUILD CA OUT, from a checkout: the release built in BUILD and
# signed with the key in CA; the executable and its buildinfo copied to OUT.
signed_release='cmake --preset mingw -B "$1" -DBUILD_TESTING=OFF \
        -DVESKARN_SIGNING_PFX="$2/signer.pfx" -DVESKARN_SIGNING_CA="$2/ca.pem" >/dev/null &&
    VESKARN_SIGNING_PASSWORD=$(cat "$2/password") cmake --build "$1" --target release >/dev/null &&
    cp "$1/release/VeskarnPatch.exe" "$1/release/VeskarnPatch.exe.buildinfo" "$3/"'
"$top/tools/in-debian.sh" --out "$work/out" "$release" \
    sh -c "tools/setup.sh >/dev/null && $signed_release" sh build/cross-release /srv/out/ca /srv/out ||
    give_up "cannot build the release in a Debian $release root"
published="$work/out/VeskarnPatch.exe"
grep -qx "debian-release: $release" "$published.buildinfo" ||
    give_up "the buildinfo does not say Debian $release: $(cat "$published.buildinfo")"
test_case "the buildinfo of a release built in a Debian $release root"
[ "$(sed -n 's/^source-commit: //p' "$published.buildinfo")" = "$(LC_ALL=C git -C "$top" rev-parse HEAD)" ] ||
    fail "it names another commit than this checkout's HEAD"

check "built in a Debian $release root" 0 "signer:           /CN=Veskarn Test Publisher" \
    "signature:        verifies against $ca/ca.pem" "rebuilt in a minimal Debian $release root" \
    "verdict:          built from this source" -- --ca "$ca/ca.pem" "$published"

# One byte of the payloads changed, then signed again with the same key: another build.
osslsigncode remove-signature -in "$published" -out "$work/changed-unsigned.exe" >/dev/null ||
    give_up "cannot take the signature off the release"
resign_changed_rsrc "$work/changed-unsigned.exe" "$work/changed.exe"
cp "$published.buildinfo" "$work/changed.exe.buildinfo"
check "changed and signed" 1 "signature:        verifies against $ca/ca.pem" \
    "NOT built from this source: the first difference is at offset $changed_at" ", in .rsrc" \
    -- --ca "$ca/ca.pem" "$work/changed.exe"
check_report "$changed_at" 51

# A compiler version that no mirror serves, nor the snapshot archive: a port of 127.0.0.1 that
# refuses, since no test reaches outside for it (tests/snapshot-test.sh serves a stand-in).
real=$(sed -n 's/^package: g++-mingw-w64-i686-win32 //p' "$published.buildinfo")
sed 's/^\(package: g++-mingw-w64-i686-win32\) .*/\1 99.0-1/' "$published.buildinfo" >"$work/unobtainable.buildinfo"
export VESKARN_SNAPSHOT_URL=http://127.0.0.1:1
check "toolchain not to be had" 4 "recorded 99.0-1" "here $real" "cannot check here" \
    "nor the snapshot archive (http://127.0.0.1:1)" -- --ca "$ca/ca.pem" --buildinfo "$work/unobtainable.buildinfo" "$published"
unset VESKARN_SNAPSHOT_URL
printf '%s' "$out" | grep -q "NOT built from this source" && fail "it accuses the release"

# The other way round, with the same throwaway key, from that release's root, where its row's ci
# column says cross-back. (Checked in an unstable root, a release of here is rebuilt through the
# same steps as in a stable one, so unstable's row leaves it out.)
if ! debian_has "$suite" ci cross-back; then
    echo "cross-release-test: roots/releases.sh has no cross-back for Debian $release; the other way is left out"
    verdict
    exit
fi
here=$(host_debian_release)
mkdir -p "$work/out/here"
(cd "$top" && sh -c "$signed_release" sh "$work/here" "$ca" "$work/out/here") ||
    give_up "cannot build the release here"
resign_changed_rsrc "$work/here/VeskarnPatch.exe" "$work/out/here/changed.exe"
cp "$work/out/here/VeskarnPatch.exe.buildinfo" "$work/out/here/changed.exe.buildinfo"
# A root of this machine's release cached within that root (an older check made one there) would
# be used instead of the fresh one that this check is about.
rm -rf "$(debian_root "$suite")$debian_cache"
in_root() { "$top/tools/in-debian.sh" --out "$work/out" "$release" tools/verify-release.sh "$@"; }
verify_release=in_root
check "built here, checked in a Debian $release root" 0 "signer:           /CN=Veskarn Test Publisher" \
    "signature:        verifies against /srv/out/ca/ca.pem" "rebuilt in a fresh Debian $here root of its own" \
    "verdict:          built from this source" -- --ca /srv/out/ca/ca.pem /srv/out/here/VeskarnPatch.exe
check "built here, changed and signed, checked in a Debian $release root" 1 \
    "NOT built from this source: the first difference is at offset $changed_at" ", in .rsrc" \
    "report:           /srv/checkout/build/verify-release-reports/changed.exe.diffoscope.txt" \
    -- --ca /srv/out/ca/ca.pem /srv/out/here/changed.exe

verdict
