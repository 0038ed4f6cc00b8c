#!/bin/sh
# tools/verify-release.sh once the Debian archive has moved past a release's toolchain. A
# release built in a minimal Debian RELEASE root, and a buildinfo beside it that records that
# toolchain at versions the archive does not have and a state of the snapshot archive that
# does. The stand-in for the snapshot archive is served on 127.0.0.1 by this test, in the
# snapshot archive's own layout (archive/debian/STATE/ with its dists/ and pool/): the current
# packages repacked with their versions changed, its Release file signed with a key made here,
# which the check is told to trust, and its machine-readable index under mr/. Checked: built
# from this source in a fresh root with the stand-in's packages, naming its state (exit 0),
# from the state that the buildinfo records and, for one of format 1, from mr/; the release's
# own buildinfo rebuilt in the cached root; a buildinfo of format 1 whose versions the archive
# still serves; a stand-in that the check is not told to trust, a buildinfo that leaves out a
# toolchain package that the root has, and a version with an option in it, refused (exit 4),
# the option never reaching mmdebstrap or apt; a check interrupted while it makes its root:
# nothing of it left; the stand-in stopped: exit 4, naming both places and the versions; and a
# cached root whose toolchain the archive has moved past: the verdict all the same. No check
# may change the cached root's packages. Needs root, as tools/in-debian.sh does.
# Usage: snapshot-test.sh RELEASE (roots/releases.sh)
set -u
. "$(dirname "$0")/verify-check.sh"
suite=$(debian_suite "$1") || debian_unknown snapshot-test "$1"
release=$(debian_number "$suite")
. "$top/harness/scratch.sh"
work="" && scratch_dir work
state=20250101T000000Z
mirror="$work/snapshot"
standin="$mirror/archive/debian/$state"
mkdir -p "$work/out/debs" "$standin/pool/main" "$standin/dists/$suite/main/binary-amd64"

# An unsigned release built in the root, and the root's toolchain packages as the archive serves them now.
# shellcheck disable=SC2016 # expanded by the root's shell
"$top/tools/in-debian.sh" --out "$work/out" "$release" sh -c 'tools/setup.sh >/dev/null &&
    cmake --preset mingw -B build/snapshot-test -DBUILD_TESTING=OFF -DVESKARN_SIGNING_PFX= >/dev/null &&
    cmake --build build/snapshot-test --target release >/dev/null &&
    cp build/snapshot-test/release/VeskarnPatch.exe build/snapshot-test/release/VeskarnPatch.exe.buildinfo /srv/out/ &&
    cd /srv/out/debs && chmod 0777 . && apt-get download $1 >/dev/null' sh "$buildinfo_packages" ||
    give_up "cannot build the release, or download its toolchain, in a Debian $release root"
published="$work/out/VeskarnPatch.exe"
grep -qx 'format: veskarn-buildinfo 2' "$published.buildinfo" ||
    give_up "the release's buildinfo is not of format 2: $(cat "$published.buildinfo")"

# Each package repacked with only its version changed, and the exact-version dependencies among
# them changed alike, so that they install together; gzip at its fastest, since xz took 100 s of
# CPU for the toolchain's 75 MB (2027-01-04), and apt reads any of dpkg's compressions.
buildinfo_packages_of "$published.buildinfo" >"$work/current"
# (In sed's basic expressions a version's ".", "+" and "~" match themselves.)
edits=$(while read -r name version; do printf 's/^Version: %s$/&+standin1/;' "$version"
    printf 's/\\( %s\\) (= %s)/\\1 (= %s+standin1)/g;' "$name" "$version" "$version"; done <"$work/current")
for deb in "$work/out/debs"/*.deb; do
    rm -rf "$work/repack"
    dpkg-deb -R "$deb" "$work/repack" &&
        sed -i "$edits" "$work/repack/DEBIAN/control" &&
        dpkg-deb -b -Zgzip -z1 "$work/repack" "$standin/pool/main/" >/dev/null ||
        give_up "cannot repack $deb"
done
sed 's/^\(package: [^ ]*\) \(.*\)$/\1 \2+standin1/; s/^apt-lists-date: .*/apt-lists-date: '"$state"'/' \
    "$published.buildinfo" >"$work/moved-on.buildinfo"
[ "$(find "$standin/pool/main" -name '*.deb' | wc -l)" -eq "$(wc -l <"$work/current")" ] ||
    give_up "the stand-in holds $(ls "$standin/pool/main") for $(cat "$work/current")"

# Its machine-readable index (mr/): where each binary package's version comes from, and when
# the archive first saw its file.
python3 - "$mirror" "$state" "$standin"/pool/main/*.deb <<'EOF' || give_up "cannot write the stand-in's mr/"
import hashlib, json, os, subprocess, sys
mirror, state, debs = sys.argv[1], sys.argv[2], sys.argv[3:]
def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        json.dump(data, out)
for deb in debs:
    name, version, arch = field(deb, "Package"), field(deb, "Version"), field(deb, "Architecture")
    source = (field(deb, "Source") or name).split()
    source_name, source_version = source[0], source[1].strip("()") if len(source) > 1 else version
    digest = hashlib.sha1(open(deb, "rb").read()).hexdigest()
    write(f"{mirror}/mr/binary/{name}/index.html", {"result": [
        {"name": name, "binary_version": version, "source": source_name, "version": source_version}]})
    write(f"{mirror}/mr/package/{source_name}/{source_version}/binfiles/{name}/{version}", {
        "result": [{"architecture": arch, "hash": digest}],
        "fileinfo": {digest: [{"archive_name": "debian", "first_seen": state, "name": os.path.basename(deb),
                               "path": "/pool/main", "size": os.path.getsize(deb)}]}})
EOF

# The stand-in's indexes and its Release file, signed with a throwaway key.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
(cd "$standin" && apt-ftparchive packages pool >"dists/$suite/main/binary-amd64/Packages" &&
    gzip -k "dists/$suite/main/binary-amd64/Packages" &&
    apt-ftparchive -o APT::FTPArchive::Release::Origin=Debian -o APT::FTPArchive::Release::Suite="$suite" \
        -o APT::FTPArchive::Release::Codename="$suite" -o APT::FTPArchive::Release::Architectures=amd64 \
        -o APT::FTPArchive::Release::Components=main -o "APT::FTPArchive::Release::Valid-Until=Wed, 01 Jan 2025 06:00:00 UTC" \
        release "dists/$suite" >"$work/Release" && mv "$work/Release" "dists/$suite/Release") &&
    gpg --batch --quiet --passphrase '' --quick-gen-key 'Veskarn throwaway snapshot key' rsa3072 sign 1d 2>/dev/null &&
    gpg --batch --quiet --export >"$work/keyring.gpg" &&
    gpg --batch --quiet --clearsign -o "$standin/dists/$suite/InRelease" "$standin/dists/$suite/Release" &&
    gpg --batch --quiet -abs -o "$standin/dists/$suite/Release.gpg" "$standin/dists/$suite/Release" ||
    give_up "cannot make the stand-in's signed indexes"

# busybox httpd on a free port of 127.0.0.1, up within 10 s.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
busybox httpd -f -p "127.0.0.1:$port" -h "$mirror" &
server=$!
trap 'kill $server 2>/dev/null; gpgconf --kill gpg-agent; rm -rf "$work"' EXIT
tries=0
until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/archive/debian/$state/dists/$suite/InRelease')" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || give_up "the stand-in on 127.0.0.1:$port did not answer within 10 s"
    sleep 0.1
done
export VESKARN_SNAPSHOT_URL="http://127.0.0.1:$port"
# The cached root's packages, which no check may change.
cached=$(debian_root "$suite")
packages() { LC_ALL=C dpkg-query --admindir="$cached/var/lib/dpkg" -W -f '${Package} ${Version} ${db:Status-Status}\n'; }
packages >"$work/packages-before"
# unchanged: in the check just made, the cached root's packages stayed as they were.
unchanged() {
    packages | cmp -s - "$work/packages-before" ||
        fail "the check changed the cached root's packages: $(packages | diff "$work/packages-before" - | grep '^[<>]' | head -n 4)"
}
compiler=$(sed -n 's/^g++-mingw-w64-i686-win32 //p' "$work/current")

# Two checks at once, each in a fresh root of its own. The first one is held still while it
# builds in its root, which is made to look old, as a root left by a killed check would; the
# second, which removes such roots as it starts, runs whole meanwhile and must leave it alone
# while its lock is held; then the first goes on, and must give its verdict.
setsid "$verify_release" --keyring "$work/keyring.gpg" --buildinfo "$work/moved-on.buildinfo" "$published" >"$work/first.log" 2>&1 &
first=$!
tries=0 first_root="" building=""
while [ $tries -lt 3000 ] && kill -0 "$first" 2>/dev/null; do
    if pgrep -s "$first" -f "/srv/builder/release/rebuild.sh --toolchain" >/dev/null; then building=1; break; fi
    tries=$((tries + 1))
    sleep 0.1
done
if [ -n "$building" ]; then
    kill -STOP -"$first"
    # The root that the first check's fresh-root.sh made: the folder of its lock, its fd 7.
    for p in $(pgrep -s "$first" -f "release/fresh-root.sh"); do
        lock=$(readlink "/proc/$p/fd/7" 2>/dev/null) && first_root=${lock%/.lock}
    done
    [ -z "$first_root" ] || touch -d '-10 minutes' "$first_root"
fi
check "moved on, from the stand-in" 0 "built from this source (rebuilt with the toolchain of the snapshot archive's state $VESKARN_SNAPSHOT_URL/archive/debian/$state/)" \
    "rebuilt in a fresh Debian $release root of its own, its toolchain from the snapshot archive" \
    "signer:           unsigned" -- --keyring "$work/keyring.gpg" --buildinfo "$work/moved-on.buildinfo" "$published"
unchanged
test_case "the first of two checks at once"
kill -CONT -"$first" 2>/dev/null
wait $first
rc=$?
[ -n "$first_root" ] || fail "it did not build in a fresh root of its own within 300 s: $(tail -n 5 "$work/first.log")"
[ $rc -eq 0 ] && grep -q '^verdict:          built from this source (rebuilt' "$work/first.log" ||
    fail "exit code $rc, not 0 with its verdict, with a second check beside it: $(tail -n 5 "$work/first.log")"

# The release's own buildinfo rebuilds in the cached root, as it is.
where="in a minimal Debian $release root:"
[ "$(host_debian_release)" != "$release" ] || where="on this machine:"
check "the cached root" 0 "rebuilt $where" -- --buildinfo "$published.buildinfo" "$published"
printf '%s' "$out" | grep -q "snapshot archive" && fail "it took the snapshot archive: $out"

# Format 1, from before the state was recorded: the state comes from the snapshot archive's mr/.
sed '/^architecture: /d; /^apt-lists-date: /d; s/^format: .*/format: veskarn-buildinfo 1/' "$work/moved-on.buildinfo" \
    >"$work/moved-on-format-1.buildinfo"
check "moved on, format 1, from the stand-in's mr/" 0 \
    "built from this source (rebuilt with the toolchain of the snapshot archive's state $VESKARN_SNAPSHOT_URL/archive/debian/$state/)" \
    -- --keyring "$work/keyring.gpg" --buildinfo "$work/moved-on-format-1.buildinfo" "$published"

# Format 1 while the archive still serves its versions: no architecture and no state recorded.
sed '/^architecture: /d; /^apt-lists-date: /d; s/^format: .*/format: veskarn-buildinfo 1/' "$published.buildinfo" >"$work/format-1.buildinfo"
check "format 1" 0 "verdict:          built from this source" -- --buildinfo "$work/format-1.buildinfo" "$published"

# A key that the check is not told to trust: the stand-in's Release file is refused.
check "untrusted stand-in" 4 "cannot check here" -- --buildinfo "$work/moved-on.buildinfo" "$published"

# A buildinfo that leaves out a toolchain package (a dependency of the rest): refused before any
# root is made.
grep -v '^package: mingw-w64-common ' "$work/moved-on.buildinfo" >"$work/short.buildinfo"
check "a toolchain package not recorded" 2 "it records no version of the package mingw-w64-common" \
    -- --keyring "$work/keyring.gpg" --buildinfo "$work/short.buildinfo" "$published"
[ "$took" -le 5 ] || fail "it took $took s"

# What a buildinfo records reaches mmdebstrap and apt only in the shapes of packages and
# versions: a version holding an option is refused before any root is made, and their command
# lines, recorded, never hold it.
sed 's/^\(package: cmake .*\)$/\1 --allow-unauthenticated/' "$work/moved-on.buildinfo" >"$work/forged.buildinfo"
mkdir -p "$work/recorder"
for tool in mmdebstrap apt-get apt; do ln -sf "$top/tests/support/record-command.sh" "$work/recorder/$tool"; done
: >"$work/commands.log"
export VESKARN_REAL_PATH="$PATH" VESKARN_COMMAND_LOG="$work/commands.log"
PATH="$work/recorder:$PATH"
check "a version with an option in it" 2 "the version of cmake does not begin with a digit, or holds what no Debian version holds" \
    -- --keyring "$work/keyring.gpg" --buildinfo "$work/forged.buildinfo" "$published"
PATH=$VESKARN_REAL_PATH
! grep -F -- --allow-unauthenticated "$work/commands.log" ||
    fail "the option reached the command lines above"
unchanged

# Ctrl-C while the check makes its fresh root: within 15 s nothing of it is left, no root, no
# mount and no process.
test_case "interrupted while it makes its fresh root"
setsid env --default-signal=INT "$verify_release" --keyring "$work/keyring.gpg" --buildinfo "$work/moved-on.buildinfo" \
    "$published" >"$work/interrupted.log" 2>&1 &
leader=$!
tries=0
until pgrep -s "$leader" -f "mmdebstrap .*$debian_cache/rebuild\." >/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 1200 ] || { fail "no mmdebstrap of the check within 120 s: $(cat "$work/interrupted.log")"; break; }
    sleep 0.1
done
sleep 2
# The check's own: its root, the mounts and processes that name it, and its session's processes
# but its first, this script's child, and the dead that wait for a parent to reap them.
roots=$(ls -d "$debian_cache"/rebuild.* 2>/dev/null)
kill -INT -"$leader"
tries=0
while left=$(ps -o pid=,stat=,args= -s "$leader" | awk -v l="$leader" '$1 != l && $2 !~ /^Z/'; for r in $roots; do ls -d "$r" 2>/dev/null
    grep -F "$r" /proc/self/mountinfo; pgrep -af -- "$r"; done); [ -n "$left" ]; do
    tries=$((tries + 1))
    [ $tries -lt 150 ] || { fail "15 s after SIGINT, left: $left"; break; }
    sleep 0.1
done
wait "$leader" 2>/dev/null
unchanged

kill $server
wait $server 2>/dev/null
check "stand-in stopped" 4 "cannot check here: neither the Debian archive (" "nor the snapshot archive ($VESKARN_SNAPSHOT_URL)" \
    "recorded $compiler+standin1" "here $compiler" "$VESKARN_SNAPSHOT_URL/mr/ did not answer" \
    -- --keyring "$work/keyring.gpg" --buildinfo "$work/moved-on.buildinfo" "$published"
printf '%s' "$out" | grep -q "NOT built from this source" && fail "it accuses the release"
unchanged

# A cached root whose own toolchain the archive has moved past (the stand-in's versions, which
# the archive does not serve): the release's own buildinfo is rebuilt in a fresh root from the
# archive, and the cached root comes out as it went in. The test puts its toolchain back after.
if [ "$(host_debian_release)" != "$release" ]; then
    restore_root() {
        "$top/tools/in-debian.sh" --out "$work/out" "$release" sh -c 'dpkg -i /srv/out/debs/*.deb' >"$work/restore.log" 2>&1 ||
            { cat "$work/restore.log"; echo "snapshot-test: cannot put the cached root's toolchain back"; }
    }
    trap 'kill $server 2>/dev/null; restore_root; gpgconf --kill gpg-agent; rm -rf "$work"' EXIT
    test_case "the stand-in's toolchain installed in the cached root"
    cp -r "$standin/pool/main" "$work/out/standin-debs"
    "$top/tools/in-debian.sh" --out "$work/out" "$release" sh -c 'dpkg -i /srv/out/standin-debs/*.deb' >"$work/moved.log" 2>&1 ||
        { cat "$work/moved.log"; fail "cannot install the stand-in's toolchain in the cached root"; }
    packages >"$work/packages-before"
    check "root moved past" 0 "rebuilt in a fresh Debian $release root of its own:" \
        -- --buildinfo "$published.buildinfo" "$published"
    unchanged
fi

verdict
