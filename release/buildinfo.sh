# shellcheck shell=sh
# Sourced by the scripts that write or read a release's .buildinfo: lines of "key: value" that
# say how the release was built, so that anyone can rebuild it with the same toolchain.
#   format: veskarn-buildinfo 1
#   source-commit: the commit built (40 hex digits), or "unknown" outside a git checkout
#   source-tree: clean, or modified (the work tree had uncommitted changes)
#   debian-release: the Debian major version (12, 13), or sid (unstable, or testing)
#   debian-codename: bookworm, trixie, or the next release's (forky) for sid
#   package: NAME VERSION, one line for each package below that is installed
#   sha256-unsigned: the image as built; sha256-published: the file published

# The packages whose versions decide the executable's bytes.
buildinfo_packages="g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32-runtime
binutils-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common cmake"

# host_packages: "NAME VERSION" for each of those installed here.
host_packages() {
    for _p in $buildinfo_packages; do
        _v=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$_p" 2>/dev/null) || continue
        case $_v in installed\ *) echo "$_p ${_v#installed }" ;; esac
    done
}

# host_debian_release: the major version (12, 13), or sid for unstable and testing alike, whose
# /etc/debian_version names the next release and sid ("forky/sid").
host_debian_release() {
    case $(cat /etc/debian_version) in
    */sid) echo sid ;;
    *) cut -d. -f1 /etc/debian_version ;;
    esac
}
host_debian_codename() { . /etc/os-release && echo "${VERSION_CODENAME:-unknown}"; }

# source_git DIR ARGS...: git on a checkout that may belong to another account (a root-owned
# clone built by the test account), which git refuses unless told it is safe.
source_git() { _dir=$1; shift; git -c safe.directory='*' -C "$_dir" "$@"; }

# write_buildinfo SOURCE_DIR UNSIGNED_EXE PUBLISHED_FILE
write_buildinfo() {
    _commit=unknown _tree=unknown
    if [ -n "$1" ] && source_git "$1" rev-parse --verify -q HEAD >/dev/null 2>&1; then
        _commit=$(source_git "$1" rev-parse HEAD)
        _tree=clean
        [ -z "$(source_git "$1" status --porcelain --untracked-files=no)" ] || _tree=modified
    fi
    echo "format: veskarn-buildinfo 1"
    echo "source-commit: $_commit"
    echo "source-tree: $_tree"
    echo "debian-release: $(host_debian_release)"
    echo "debian-codename: $(host_debian_codename)"
    host_packages | sed 's/^/package: /'
    echo "sha256-unsigned: $(sha256sum "$2" | cut -d' ' -f1)"
    echo "sha256-published: $(sha256sum "$3" | cut -d' ' -f1)"
}

# buildinfo_value FILE KEY: the value of the first line with that key.
buildinfo_value() { sed -n "s/^$2: //p" "$1" | head -n 1; }
# buildinfo_packages_of FILE: its "NAME VERSION" lines.
buildinfo_packages_of() { sed -n 's/^package: //p' "$1"; }
