# shellcheck shell=sh
# Sourced, after roots/releases.sh, by the scripts that write or read a release's .buildinfo: lines of "key: value" that
# say how the release was built, so that anyone can rebuild it with the same toolchain.
#   format: veskarn-buildinfo 2 (format 1 has no architecture or apt-lists-date, and reads alike)
#   source-commit: the commit built (40 hex digits), or "unknown" outside a git checkout
#   source-tree: clean, or modified (the work tree had uncommitted changes)
#   debian-release: the Debian release's number (roots/releases.sh), or sid for unstable; format 1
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
