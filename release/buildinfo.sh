# shellcheck shell=sh
# Sourced by the scripts that write or read a release's .buildinfo: lines of "key: value" that
# say how the release was built, so that anyone can rebuild it with the same toolchain.
#   format: veskarn-buildinfo 2 (format 1 has no architecture or apt-lists-date, and reads alike)
#   source-commit: the commit built (40 hex digits), or "unknown" outside a git checkout
#   source-tree: clean, or modified (the work tree had uncommitted changes)
#   debian-release: the Debian release's number (12, 13, 14), or sid for unstable; format 1
#     and 2 buildinfos of testing hosts said sid too (with the codename of the next release)
#   debian-codename: its codename (bookworm, trixie, forky)
#   architecture: the build machine's (dpkg --print-architecture)
#   apt-lists-date: the Date of the newest Release file of the Debian archive in the build
#     machine's package lists, in the snapshot archive's form (20261219T081345Z), or unknown:
#     which state of the archive served the packages, for when the archive has moved on
#   package: NAME VERSION, one line for each package below that is installed
#   sha256-unsigned: the image as built; sha256-published: the file published

# The packages whose versions decide the executable's bytes.
buildinfo_packages="g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32-runtime
binutils-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common cmake"

# host_packages: "NAME VERSION" for each of those installed here.
host_packages() {
    for _p in $buildinfo_packages; do
        _v=$(LC_ALL=C dpkg-query -W -f='${db:Status-Status} ${Version}' "$_p" 2>/dev/null) || continue
        case $_v in installed\ *) echo "$_p ${_v#installed }" ;; esac
    done
}

# The Debian releases this project knows, a line each: the number that buildinfos record (sid
# for unstable), the codename, and the kind: stable, testing or unstable. A release is added
# here and in the docs, nowhere else.
debian_releases="12 bookworm stable
13 trixie stable
14 forky testing
sid sid unstable"

# debian_suite RELEASE: the codename of RELEASE, given as its number, its codename or its kind
# (testing, unstable); 1, saying nothing, for a release not in the list.
debian_suite() {
    [ -n "$1" ] && printf '%s\n' "$debian_releases" | awk -v r="$1" '
        $1 == r || $2 == r || ($3 == r && r != "stable") { print $2; found = 1; exit } END { exit !found }'
}
# debian_number SUITE: the number of the release of that codename (sid for unstable).
debian_number() { printf '%s\n' "$debian_releases" | awk -v s="$1" '$2 == s { print $1; exit }'; }
# debian_kind SUITE: stable, testing or unstable.
debian_kind() { printf '%s\n' "$debian_releases" | awk -v s="$1" '$2 == s { print $3; exit }'; }
# debian_known: the known releases, for a usage line: "12|13|14|sid".
debian_known() { printf '%s\n' "$debian_releases" | cut -d' ' -f1 | paste -sd'|' -; }
# debian_numbers KIND: the numbers of the releases of that kind, oldest first.
debian_numbers() { printf '%s\n' "$debian_releases" | awk -v k="$1" '$3 == k { print $1 }'; }
# debian_unknown WHAT RELEASE: the line for a release that is not in the list; exit 2.
debian_unknown() { echo "$1: Debian \"$2\" is not a release this project knows; it knows $(debian_known | sed 's/|/, /g')" >&2; exit 2; }

# host_debian_suite: the codename of the Debian archive's suite that apt names first (not its
# security, updates or backports suites): from apt's lists, or, before there are any (a fresh
# root), from its sources, one-line or deb822.
host_debian_suite() {
    _suite=$(apt_debian_archive | cut -d' ' -f2)
    [ -n "$_suite" ] || _suite=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}[^ ]* \([a-z]*\) .*/\2/p' | head -n 1)
    [ -n "$_suite" ] || _suite=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^Suites: *\([a-z]*\)\( .*\)\{0,1\}$/\1/p' | head -n 1)
    debian_suite "$_suite" || echo "$_suite"
}

# host_debian_release: this machine's release number, or sid for unstable. Testing and unstable
# both say "forky/sid" in /etc/debian_version and the same codename in /etc/os-release: the
# suite that apt takes its packages from tells them apart.
host_debian_release() {
    case $(cat /etc/debian_version) in
    */sid)
        _suite=$(host_debian_suite)
        _number=$(debian_number "${_suite:-sid}")
        echo "${_number:-${_suite:-sid}}" ;;
    *) cut -d. -f1 /etc/debian_version ;;
    esac
}
host_debian_codename() { . /etc/os-release && echo "${VERSION_CODENAME:-unknown}"; }

# host_apt_lists_date: apt-lists-date, from the Release files of the Debian archive (not its
# security one, which the snapshot archive keeps apart) in apt's lists.
host_apt_lists_date() {
    _newest=""
    for _f in /var/lib/apt/lists/*_InRelease /var/lib/apt/lists/*_Release; do
        [ -f "$_f" ] && grep -qx 'Origin: Debian' "$_f" && grep -qx 'Label: Debian' "$_f" || continue
        _s=$(date -u -d "$(sed -n 's/^Date: //p' "$_f" | head -n 1)" +%s 2>/dev/null) || continue
        [ -n "$_newest" ] && [ "$_s" -le "$_newest" ] || _newest=$_s
    done
    if [ -n "$_newest" ]; then date -u -d "@$_newest" +%Y%m%dT%H%M%SZ; else echo unknown; fi
}

# snapshot_seconds STATE: the Unix time of a snapshot state's name (20261219T081345Z); 1 when
# STATE is no such name.
snapshot_seconds() {
    printf '%s' "$1" | grep -qx '[0-9]\{8\}T[0-9]\{6\}Z' || return 1
    date -u -d "$(printf '%s' "$1" | sed 's/^\(....\)\(..\)\(..\)T\(..\)\(..\)\(..\)Z$/\1-\2-\3 \4:\5:\6 UTC/')" +%s
}

# debian_mirror: the Debian archive to make roots and images from: VESKARN_DEBIAN_MIRROR, or
# the first Debian archive (not its security one) that this machine's apt sources name; empty
# when there is none.
debian_mirror() { printf '%s\n' "${VESKARN_DEBIAN_MIRROR:-$(apt_debian_archive | cut -d' ' -f1)}"; }

# apt_debian_archive: "URI CODENAME" of the first Debian archive in apt's lists that is no
# security, updates or backports suite; nothing when the lists have none.
apt_debian_archive() {
    LC_ALL=C apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 'Identifier: Packages' 2>/dev/null |
        awk '$2 ~ /^[a-z]+$/ && $1 !~ /security/ { print $1, $2; exit }'
}

# debian_source MIRROR SUITE: the apt source line of SUITE at MIRROR. Testing and unstable
# have Release files with a Valid-Until date a week on, which a copy no longer updated (an
# archive's fixed copy, a snapshot) is past and apt refuses: for those suites alone the date is
# not checked. Their signatures still are.
debian_source() {
    case $(debian_kind "$2") in
    # A stable release's Release file has no Valid-Until, so there the check has nothing to see.
    stable) echo "deb $1 $2 main" ;;
    *) echo "deb [check-valid-until=no] $1 $2 main" ;;
    esac
}

# source_git DIR ARGS...: git on a checkout that may belong to another account (a root-owned
# clone built by the test account), which git refuses unless told it is safe.
source_git() { _dir=$1; shift; git -c safe.directory='*' -C "$_dir" "$@"; }

# git_checkout DIR: whether DIR is the top folder of a git work tree with a commit, not a folder
# inside another one's (an unpacked source archive below a home kept in git, say).
git_checkout() {
    [ -n "$1" ] && source_git "$1" rev-parse --verify -q HEAD >/dev/null 2>&1 &&
        [ "$(LC_ALL=C source_git "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(CDPATH='' cd "$1" && pwd -P)" ]
}

# write_buildinfo SOURCE_DIR UNSIGNED_EXE PUBLISHED_FILE
write_buildinfo() {
    _commit=unknown _tree=unknown
    if git_checkout "$1"; then
        _commit=$(LC_ALL=C source_git "$1" rev-parse HEAD)
        _tree=clean
        [ -z "$(LC_ALL=C source_git "$1" status --porcelain --untracked-files=no)" ] || _tree=modified
    fi
    echo "format: veskarn-buildinfo 2"
    echo "source-commit: $_commit"
    echo "source-tree: $_tree"
    echo "debian-release: $(host_debian_release)"
    echo "debian-codename: $(host_debian_codename)"
    echo "architecture: $(LC_ALL=C dpkg --print-architecture)"
    echo "apt-lists-date: $(host_apt_lists_date)"
    host_packages | sed 's/^/package: /'
    echo "sha256-unsigned: $(sha256sum "$2" | cut -d' ' -f1)"
    echo "sha256-published: $(sha256sum "$3" | cut -d' ' -f1)"
}

# buildinfo_value FILE KEY: the value of the first line with that key.
buildinfo_value() { sed -n "s/^$2: //p" "$1" | head -n 1; }
# buildinfo_packages_of FILE: its "NAME VERSION" lines.
buildinfo_packages_of() { sed -n 's/^package: //p' "$1"; }
