#!/bin/sh
# Tells whether a published VeskarnPatch.exe is this project's source, built: rebuilds the
# unsigned executable, takes the Authenticode signature off a copy of the published file (the
# file itself is never changed) and compares the two byte for byte. Also says who signed it,
# whether the signature verifies (against the system's certificate store, or --ca FILE) and
# when it was timestamped.
# With the release's buildinfo (--buildinfo FILE, or PUBLISHED.buildinfo beside it), it builds
# the commit that the buildinfo names, taken from this checkout's history whatever the work
# tree holds, with the toolchain it names: on this machine when its packages have those
# versions, otherwise in a minimal root of the Debian release it names (12, 13 or sid;
# tools/in-debian.sh), once the versions there are checked. Without one, it builds this
# checkout in build/verify-release with this machine's toolchain.
# Exit code: 0 when built from this source and any signature verifies; 1 when it is another
# build; 2 for bad input (not a PE image, no such file, a commit not in this checkout);
# 3 when it is this build but its signature does not verify; 4 when the toolchain that the
# buildinfo names cannot be had here, so that nothing can be said.
# When the archive no longer serves the recorded versions, the root takes them from Debian's
# snapshot archive (VESKARN_SNAPSHOT_URL, https://snapshot.debian.org by default), at the state
# that the buildinfo's apt-lists-date names, trusting the keyring --keyring FILE (Debian's
# archive keyring by default); the verdict then names that state.
# Usage: tools/verify-release.sh [--ca FILE] [--buildinfo FILE] [--keyring FILE] PUBLISHED.exe
set -u
usage() { echo "usage: tools/verify-release.sh [--ca FILE] [--buildinfo FILE] [--keyring FILE] PUBLISHED.exe" >&2; exit 2; }
absolute() { (CDPATH='' cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
. "$(dirname "$0")/../release/buildinfo.sh"

# toolchain_matches BUILDINFO DIR: whether this machine's packages are the ones BUILDINFO
# records; both lists are left in DIR (toolchain-here, toolchain-recorded).
toolchain_matches() {
    host_packages | sort >"$2/toolchain-here"
    buildinfo_packages_of "$1" | sort >"$2/toolchain-recorded"
    cmp -s "$2/toolchain-here" "$2/toolchain-recorded"
}

# build_image SOURCE_DIR BUILD_DIR: the unsigned executable as the release target builds it,
# with the release's preset; on failure shows the end of BUILD_DIR.log and exits 2.
build_image() {
    mkdir -p "$2"
    if ! { cmake --preset mingw -S "$1" -B "$2" -DBUILD_TESTING=OFF -DVESKARN_SIGNING_PFX= \
               -DVESKARN_SIGNING_PKCS11_MODULE= -DVESKARN_SIGNING_KEY= &&
           cmake --build "$2" --target VeskarnPatch -j "$(nproc)"; } >"$2.log" 2>&1; then
        tail -n 20 "$2.log" >&2
        echo "verify-release: the build in $2 failed (log: $2.log)" >&2
        exit 2
    fi
}

# build_source TAR DIR: the source in TAR, unpacked and built in DIR/src; leaves
# DIR/VeskarnPatch.exe.
build_source() {
    mkdir -p "$2/src"
    tar -C "$2/src" -xf "$1"
    build_image "$2/src" "$2/src/build"
    cp "$2/src/build/VeskarnPatch.exe" "$2/VeskarnPatch.exe"
}

# snapshot_toolchain BUILDINFO OUT: the recorded toolchain installed from the snapshot archive
# at $OUT/snapshot-url, checked as apt checks any source: through its signed Release file and
# the keyring $OUT/keyring.gpg (Debian's archive keyring when there is none), with expiry dates
# ignored for that source alone, as the old states' Release files have expired. The state is
# the one that the buildinfo's apt-lists-date names, then 12 hours later (the snapshot archive
# names a state by the time it took it, after the Date of the Release file it holds), then the
# one its machine-readable index (mr/) gives, which a buildinfo of format 1 needs. The rest of
# the root keeps the current archive's packages. Leaves the state used in $OUT/snapshot-state;
# returns 1 when no state serves the versions.
snapshot_toolchain() {
    # What the download's buildinfo says goes into a sources line and apt's arguments: only
    # the shapes of a state, of the recorded packages and of their versions.
    # shellcheck disable=SC2086 # one word a package
    _known=$(printf '%s\n' $buildinfo_packages)
    if grep -v -x '[a-z0-9][a-z0-9+.-]* [A-Za-z0-9.+~:-]*' "$2/toolchain-recorded" | grep . >"$2/unexpected" ||
        cut -d' ' -f1 "$2/toolchain-recorded" | grep -vxF "$_known" >"$2/unexpected"; then
        echo "verify-release: its buildinfo records what is no package of the toolchain: $(head -n 1 "$2/unexpected")" >&2
        return 1
    fi
    _suite=$(debian_suite "$(buildinfo_value "$1" debian-release)") || return 1
    _keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ ! -s "$2/keyring.gpg" ] || _keyring="$2/keyring.gpg"
    _url=$(cat "$2/snapshot-url")
    # The state that the buildinfo's apt-lists-date names and the one 12 hours later; then the
    # one that the snapshot archive's own index gives: when it first saw the last of the files.
    _date=$(buildinfo_value "$1" apt-lists-date)
    if _from=$(snapshot_seconds "$_date" 2>/dev/null); then
        snapshot_state_has "$_date" "$1" "$2" && return 0
        snapshot_state_has "$(date -u -d "@$((_from + 43200))" +%Y%m%dT%H%M%SZ)" "$1" "$2" && return 0
    else
        echo "verify-release: its buildinfo names no state of the archive (apt-lists-date ${_date:-not recorded});" \
             "asking $_url/mr/" >&2
    fi
    if ! _seen=$(python3 release/snapshot-state.py "$_url" "$(buildinfo_value "$1" architecture | grep . ||
        dpkg --print-architecture)" <"$2/toolchain-recorded" 2>"$2/snapshot-state.log") ||
        ! snapshot_seconds "$_seen" >/dev/null 2>&1; then
        sed 's/^/  /' "$2/snapshot-state.log" >&2
        return 1
    fi
    snapshot_state_has "$_seen" "$1" "$2"
}

# snapshot_state_has STATE BUILDINFO OUT: the recorded toolchain installed from that state of
# the snapshot archive, fetched afresh and checked against this run's keyring (apt-get update
# keeps a source's old lists when it fails, unless every failure is an error); 1 when not.
snapshot_state_has() {
    _at="$_url/archive/debian/$1/"
    echo "verify-release: the recorded toolchain from the snapshot archive, state $_at" >&2
    printf 'deb [signed-by=%s check-valid-until=no] %s %s main\n' "$_keyring" "$_at" "$_suite" >"$snapshot_list"
    forget_snapshot_lists
    # shellcheck disable=SC2046 # one NAME=VERSION a package
    if apt-get update -q --error-on=any -o Dir::Etc::SourceList="$snapshot_list" -o Dir::Etc::SourceParts=- \
           -o APT::Get::List-Cleanup=0 >"$3/snapshot.log" 2>&1 &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --allow-downgrades \
            $(sed 's/ /=/' "$3/toolchain-recorded") >>"$3/snapshot.log" 2>&1 &&
        toolchain_matches "$2" "$3"; then
        echo "$_at" >"$3/snapshot-state"
        return 0
    fi
    sed -n 's/^\(E\|W\|Err\):/  &/p' "$3/snapshot.log" | head -n 3 >&2
    return 1
}

# forget_snapshot_lists: apt's lists of every snapshot state a run has used.
forget_snapshot_lists() { rm -f /var/lib/apt/lists/*_archive_debian_[0-9]*T[0-9]*Z_dists_*; }

# The snapshot archive's source while its toolchain is installed in a root, and the root's own
# toolchain, as NAME=VERSION lines, kept meanwhile: tools/in-debian.sh puts it back
# (--put-back) before its next command when a run was killed before it could.
snapshot_list=/etc/apt/sources.list.d/veskarn-snapshot.list
snapshot_marker=/var/lib/veskarn/snapshot-toolchain

# restore_toolchain: the packages that $snapshot_marker names back, as the current archive
# serves them, without the snapshot archive's source and lists; the root is kept for later runs.
# shellcheck disable=SC2317,SC2329 # called by the EXIT trap
restore_toolchain() {
    rm -f "$snapshot_list"
    forget_snapshot_lists
    [ -s "$snapshot_marker" ] || return 0
    # A kill mid-install leaves dpkg interrupted, or a package half-installed from a source
    # that is gone, which apt refuses to go on from: dpkg then installs the current archive's
    # files over it, and apt mends the rest.
    _debs=/var/lib/veskarn/restore-debs
    # shellcheck disable=SC2046 # one NAME=VERSION a package
    if { export DEBIAN_FRONTEND=noninteractive
        dpkg --configure -a
        apt-get install -y -q --no-install-recommends --allow-downgrades $(cat "$snapshot_marker") || {
            rm -rf "$_debs" && mkdir -p "$_debs" && chmod 0777 "$_debs" &&
                (cd "$_debs" && apt-get download $(cat "$snapshot_marker")) &&
                dpkg -i "$_debs"/*.deb &&
                apt-get install -y -q --no-install-recommends --allow-downgrades $(cat "$snapshot_marker")
        }; } >/var/lib/veskarn/restore.log 2>&1; then
        rm -rf "$_debs"
        rm -f "$snapshot_marker"
    else
        echo "verify-release: could not put this root's toolchain back (log: /var/lib/veskarn/restore.log)" >&2
        return 1
    fi
}

# --put-back: inside a Debian root, what restore_toolchain does, for tools/in-debian.sh.
if [ "${1:-}" = --put-back ]; then
    echo "verify-release: putting back the toolchain of this root that a killed check left replaced" >&2
    restore_toolchain
    exit
fi

# --build-source TAR BUILDINFO OUT: inside a Debian root. When the toolchain there is not the
# one BUILDINFO names, takes it from the snapshot archive (format 2); exit 4, saying what
# differs and where it looked, when that fails too. Otherwise build_source TAR OUT.
if [ "${1:-}" = --build-source ]; then
    [ $# -eq 4 ] || usage
    . "$(dirname "$0")/../harness/prelude.sh" >&2
    if ! toolchain_matches "$3" "$4"; then
        cp "$4/toolchain-here" "$4/toolchain-current"
        apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' | grep -v -m 1 security >"$4/mirror" || :
        mkdir -p "$(dirname "$snapshot_marker")"
        sed 's/ /=/' "$4/toolchain-current" >"$snapshot_marker"
        trap 'restore_toolchain' EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        if ! snapshot_toolchain "$3" "$4"; then
            echo "verify-release: neither the archive here (Debian $(host_debian_release)) nor the snapshot archive serves the toolchain that built the release:" >&2
            join -a 1 -a 2 -e "not installed" -o 0,1.2,2.2 "$4/toolchain-recorded" "$4/toolchain-current" |
                awk '$2 != $3 { printf "  %-36s recorded %-28s here %s\n", $1, $2, $3 }' >&2
            exit 4
        fi
    fi
    build_source "$2" "$4"
    exit 0
fi

ca="" buildinfo="" keyring=""
snapshot_url=${VESKARN_SNAPSHOT_URL:-https://snapshot.debian.org}
case $snapshot_url in
http://?* | https://?*) ;;
*) echo "verify-release: VESKARN_SNAPSHOT_URL must be an http:// or https:// address: $snapshot_url" >&2; exit 2 ;;
esac
case $snapshot_url in
*[!A-Za-z0-9:/._~%@+-]*) echo "verify-release: VESKARN_SNAPSHOT_URL holds a character that no address of an archive needs: $snapshot_url" >&2; exit 2 ;;
esac
while [ $# -gt 1 ]; do
    case $1 in
    --keyring)
        [ -r "$2" ] || { echo "verify-release: cannot read the keyring $2" >&2; exit 2; }
        keyring=$(absolute "$2") ;;
    --ca)
        [ -r "$2" ] || { echo "verify-release: cannot read the CA file $2" >&2; exit 2; }
        ca=$(absolute "$2") ;;
    --buildinfo)
        [ -r "$2" ] || { echo "verify-release: cannot read the buildinfo $2" >&2; exit 2; }
        buildinfo=$(absolute "$2") ;;
    *) usage ;;
    esac
    shift 2
done
[ $# -eq 1 ] || usage
[ -f "$1" ] && [ -r "$1" ] || { echo "verify-release: $1: no such file, or not readable" >&2; exit 2; }
published=$(absolute "$1")
[ -n "$buildinfo" ] || [ ! -r "$published.buildinfo" ] || buildinfo="$published.buildinfo"

. "$(dirname "$0")/../harness/prelude.sh" >&2
. release/signature.sh

objdump=i686-w64-mingw32-objdump
# section_at FILE OFFSET: the part of a PE image that holds the byte at OFFSET, by objdump's
# section table; a section's raw data runs on, padded to the file alignment, to the next one's.
section_at() {
    _align=$((0x$("$objdump" -p "$1" | awk '$1 == "FileAlignment" { print $2 }')))
    "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { s = $6 " " $3 " " $2; getline; if (/CONTENTS/) print s }' | sort | {
        _where="the PE headers" _end=""
        while read -r _start _size _name; do
            if [ "$2" -lt $((0x$_start)) ]; then _end=""; break; fi
            _where=$_name
            _end=$(((0x$_start + 0x$_size + _align - 1) / _align * _align))
        done
        if [ -n "$_end" ] && [ "$2" -ge "$_end" ]; then echo "data past the last section"; else echo "$_where"; fi
    }
}

# diffoscope_report A B REPORT: diffoscope's text report of how the images differ, within
# 120 s; says where it is, or why there is none.
diffoscope_report() {
    if ! command -v diffoscope >/dev/null; then
        echo "report:           none: diffoscope is not installed (Debian's diffoscope-minimal)"
        return
    fi
    mkdir -p "$(dirname "$3")" 2>/dev/null && rm -f "$3" || {
        echo "report:           none: cannot write $3"
        return
    }
    _rc=0
    timeout 120 diffoscope --text "$3" "$1" "$2" >"$work/diffoscope.log" 2>&1 || _rc=$?
    if [ $_rc -eq 1 ] && [ -s "$3" ]; then
        echo "report:           $3 (diffoscope, the published image against the rebuilt one)"
    elif [ $_rc -eq 124 ]; then
        echo "report:           none: diffoscope took more than 120 s"
    else
        echo "report:           none: diffoscope exited $_rc: $(tail -n 1 "$work/diffoscope.log")"
    fi
}

format=$("$objdump" -f "$published" 2>/dev/null | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || {
    echo "verify-release: $published is not a PE image ($objdump reads it as ${format:-a format it does not know})" >&2
    exit 2
}

. harness/scratch.sh
work="" && scratch_dir work
# cannot_check WHY: the verdict when the recorded toolchain cannot be had here; says nothing
# of the download either way.
cannot_check() {
    echo "verdict:          cannot check here: $1"
    exit 4
}
if [ -n "$buildinfo" ]; then
    # The recorded commit, built with the recorded toolchain.
    commit=$(buildinfo_value "$buildinfo" source-commit)
    release=$(buildinfo_value "$buildinfo" debian-release)
    case $commit in
    [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]*) ;;
    *) echo "verify-release: $buildinfo names no source commit" >&2; exit 2 ;;
    esac
    if ! source_git "$top" cat-file -e "$commit^{commit}" 2>/dev/null; then
        echo "verify-release: the release was built from commit $commit, which is not in this checkout's" \
             "history; fetch it (git fetch origin $commit, or the branch or tag that holds it) and run again" >&2
        exit 2
    fi
    if [ "$(buildinfo_value "$buildinfo" source-tree)" = modified ]; then
        echo "verify-release: WARNING: its buildinfo says the release was built from a work tree with" \
             "uncommitted changes to $commit; no checkout can rebuild those" >&2
    fi
    out="$work/out"
    mkdir -p "$out"
    source_git "$top" archive --format=tar -o "$out/source.tar" "$commit"
    cp "$buildinfo" "$out/buildinfo"
    printf '%s\n' "${snapshot_url%/}" >"$out/snapshot-url"
    [ -z "$keyring" ] || cp "$keyring" "$out/keyring.gpg"
    if toolchain_matches "$buildinfo" "$out"; then
        rebuilt_where="on this machine"
        build_source "$out/source.tar" "$out"
        rc=0
    elif debian_suite "$release" >/dev/null; then
        rebuilt_where="in a minimal Debian $release root"
        echo "verify-release: this machine's toolchain is not the recorded one; rebuilding $rebuilt_where" >&2
        "$top/tools/in-debian.sh" --out "$out" "$release" \
            tools/verify-release.sh --build-source /srv/out/source.tar /srv/out/buildinfo /srv/out >&2
        rc=$?
        [ $rc -eq 0 ] || [ $rc -eq 4 ] || [ $rc -eq 2 ] ||
            cannot_check "no Debian $release root could be made or used here (tools/in-debian.sh exited $rc; it needs root or sudo, and the Debian mirror)"
    else
        echo "verify-release: the release names this toolchain:" >&2
        sed 's/^/  /' "$out/toolchain-recorded" >&2
        cannot_check "it was built on Debian $release; this machine has neither that toolchain nor a way to make a root of that release"
    fi
    [ $rc -ne 4 ] ||
        cannot_check "neither the Debian archive ($(cat "$out/mirror" 2>/dev/null || echo "this machine's mirror")) nor the snapshot archive ($snapshot_url) serves the toolchain that built it for Debian $release (versions above)"
    snapshot_state=""
    [ ! -s "$out/snapshot-state" ] || snapshot_state=$(cat "$out/snapshot-state")
    [ $rc -eq 0 ] || exit $rc
    rebuilt="$out/VeskarnPatch.exe"
    [ -z "$snapshot_state" ] || rebuilt_where="$rebuilt_where, its toolchain from the snapshot archive at $snapshot_state"
    toolchain="recorded in $(basename "$buildinfo"), rebuilt $rebuilt_where: $(grep -m 1 '^g++-mingw' "$out/toolchain-recorded" || head -n 1 "$out/toolchain-recorded")"
else
    # This checkout's unsigned executable, as the release target builds it.
    build="$top/build/verify-release"
    echo "verify-release: building this checkout in $build" >&2
    build_image "$top" "$build"
    rebuilt="$build/VeskarnPatch.exe"
    toolchain="$(i686-w64-mingw32-gcc --version | head -n 1); $(i686-w64-mingw32-ld --version | head -n 1); $(i686-w64-mingw32-windres --version | head -n 1)"
fi

image="$published"
signed=0
signature_ok=1
verify_signature "$ca" "$published" "$work/verify.log"
verify_rc=$?
if grep -q "No signature found" "$work/verify.log"; then
    echo "signer:           unsigned"
    echo "signature:        none"
else
    signed=1
    trusted="$ca"
    [ -n "$trusted" ] || trusted="the system's certificate store"
    signature_names "$published" "$work"
    echo "signer:           $(signature_signer "$work")"
    if [ $verify_rc -eq 0 ]; then
        echo "signature:        verifies against $trusted"
    else
        signature_ok=0
        echo "signature:        does not verify against $trusted: $(signature_problem "$work/verify.log")"
    fi
    stamp=$(signature_timestamp "$work")
    if [ "$stamp" = "no timestamp" ]; then
        echo "timestamp:        none"
    elif timestamp_verifies "$work/verify.log"; then
        echo "timestamp:        $stamp, verifies"
    else
        echo "timestamp:        $stamp, does not verify against $trusted"
    fi
    image="$work/unsigned.exe"
    if ! osslsigncode remove-signature -in "$published" -out "$image" >"$work/remove.log" 2>&1; then
        echo "verify-release: cannot take the signature off $published: $(head -n 1 "$work/remove.log")" >&2
        exit 2
    fi
fi
echo "sha256 published: $(sha256sum "$published" | cut -d' ' -f1)"
echo "sha256 rebuilt:   $(sha256sum "$rebuilt" | cut -d" " -f1)"
[ $signed -eq 0 ] || echo "sha256 published, signature taken off: $(sha256sum "$image" | cut -d' ' -f1)"
echo "toolchain:        $toolchain"

if cmp -s "$image" "$rebuilt"; then
    from=""
    [ -z "${snapshot_state:-}" ] || from=" (rebuilt with the toolchain of the snapshot archive's state $snapshot_state)"
    if [ $signature_ok -eq 1 ]; then
        echo "verdict:          built from this source$from"
        exit 0
    fi
    echo "verdict:          built from this source, but its signature does not verify$from"
    exit 3
fi

# The first difference that is not the header's checksum, which follows from all the rest:
# 88 bytes past the PE signature, which the DOS header's e_lfanew (at 60) points at.
checksum=$(($(od -An -tu4 -j 60 -N4 "$image" | tr -d ' ') + 88))
first=$(cmp -l "$image" "$rebuilt" 2>/dev/null |
    awk -v lo="$checksum" -v hi=$((checksum + 3)) '{ o = $1 - 1; if (o < lo || o > hi) { print o; exit } }')
if [ -z "$first" ]; then
    a=$(stat -c %s "$image") b=$(stat -c %s "$rebuilt")
    first=$((a < b ? a : b))
    where="where the $([ "$a" -lt "$b" ] && echo published || echo rebuilt) image ends"
else
    where="in $(section_at "$image" "$first")"
fi
printf 'verdict:          NOT built from this source: the first difference is at offset %d (0x%x), %s\n' \
    "$first" "$first" "$where"
diffoscope_report "$image" "$rebuilt" "$top/build/verify-release-reports/$(basename "$published").diffoscope.txt"
if [ -z "$buildinfo" ] && [ "$where" = "in the PE headers" ]; then
    echo "note:             another toolchain alone makes the PE headers differ first. This machine built" \
         "with the one above; docs/verifying.md names those of the two Debian releases. With the release's" \
         ".buildinfo (--buildinfo FILE) this script rebuilds with the toolchain that made it."
fi
exit 1
