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

# host_packages: "NAME VERSION" for each of those (names without an architecture) installed here,
# in their order above; one dpkg-query for them all, since the verifier asks this often.
host_packages() {
    # shellcheck disable=SC2086 # one word a package
    LC_ALL=C dpkg-query -W -f='${Package} ${db:Status-Status} ${Version}\n' $buildinfo_packages 2>/dev/null |
        awk -v order="$buildinfo_packages" '$2 == "installed" && !($1 in version) { version[$1] = $3 }
            END { n = split(order, name); for (i = 1; i <= n; i++) if (name[i] in version) print name[i], version[name[i]] }'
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

# buildinfo_limit: the most bytes a buildinfo may hold; a real one holds under 1 KiB.
buildinfo_limit=65536

# file_take FILE COPY LIMIT: FILE, from wherever it came, copied into COPY once it is a regular
# file of at most LIMIT bytes; the copy is what the checks and every later reader read, so that
# a file changed or swapped meanwhile cannot pass one check as one file and another as another.
# The check is made on the file that was opened, not on its name again; opening a FIFO that the
# name turned into meanwhile gives up after 10 s. Fails with one line on standard output.
file_take() {
    _irregular="it is not a regular file (a device, a FIFO, a folder, or a link to one)"
    [ -f "$1" ] || { echo "$_irregular"; return 1; }
    # shellcheck disable=SC2016 # expanded by the shell that opens it
    timeout 10 sh -c 'exec 3<"$1" || exit 3; [ -f /dev/fd/3 ] || exit 4; head -c $(($2 + 1)) <&3 >"$3"' \
        sh "$1" "$3" "$2"
    case $? in
    0) ;;
    4) echo "$_irregular"; return 1 ;;
    124) echo "it could not be read within 10 s"; return 1 ;;
    *) echo "it cannot be read"; return 1 ;;
    esac
    [ "$(wc -c <"$2")" -le "$3" ] || { echo "it holds more than $3 bytes"; return 1; }
}
# buildinfo_take FILE COPY: file_take of a release's buildinfo.
buildinfo_take() { file_take "$1" "$2" "$buildinfo_limit"; }

# buildinfo_check FILE: whether FILE holds only the lines of a buildinfo, each value in its own
# shape, every field at most once, every package of buildinfo_packages exactly once and no other:
# nothing of it then reaches a command line, a source line or a terminal but in those shapes.
# Fails with one line on standard output naming the field.
buildinfo_check() {
    LC_ALL=C awk -v packages="$buildinfo_packages" '
        function refuse(why) { print why; bad = 1; exit 1 }
        # made(V, N, CLASS): whether V is N characters (any length when N is 0) of CLASS alone; mawk has no {N}.
        function made(v, n, class) { return v != "" && (n == 0 || length(v) == n) && v !~ ("[^" class "]") }
        BEGIN { n = split(packages, list, /[ \n]+/); for (i = 1; i <= n; i++) if (list[i] != "") want[list[i]] = 1 }
        /[^ -~]/ { refuse("line " NR " holds a byte that no field of a buildinfo has") }
        !/^[a-z0-9-]+: / { refuse("line " NR " is no \"field: value\" line") }
        {
            key = $0; sub(/: .*/, "", key); value = substr($0, length(key) + 3)
            if (key != "package" && seen[key]++) refuse("the field " key " is there twice")
        }
        key == "format" { if (value !~ /^veskarn-buildinfo [12]$/) refuse("format is not veskarn-buildinfo 1 or 2"); next }
        key == "source-commit" { if (value != "unknown" && !made(value, 40, "0-9a-f")) refuse("source-commit is neither 40 hex digits nor unknown"); next }
        key == "source-tree" { if (value !~ /^(clean|modified|unknown)$/) refuse("source-tree is not clean, modified or unknown"); next }
        key == "debian-release" { if (!made(value, 0, "a-z0-9") || length(value) > 16) refuse("debian-release is not a release number or name"); next }
        key == "debian-codename" { if (!made(value, 0, "a-z") || length(value) > 16) refuse("debian-codename is not a codename"); next }
        key == "architecture" { if (!made(value, 0, "a-z0-9") || length(value) > 16) refuse("architecture is not an architecture"); next }
        key == "apt-lists-date" { if (value != "unknown" && !(made(substr(value, 1, 8) substr(value, 10, 6), 14, "0-9") && substr(value, 9, 1) == "T" && substr(value, 16) == "Z")) refuse("apt-lists-date is not a date like 20261219T081345Z, nor unknown"); next }
        key == "sha256-unsigned" || key == "sha256-published" { if (!made(value, 64, "0-9a-f")) refuse(key " is not 64 hex digits"); next }
        key == "package" {
            name = value; sub(/ .*/, "", name); version = substr(value, length(name) + 2)
            if (!(name in want)) refuse("a package line names " name ", which is no package of the toolchain")
            if (got[name]++) refuse("the package " name " is named twice")
            if (version !~ /^[0-9]/ || !made(version, 0, "A-Za-z0-9.+~:-") || length(version) > 64) refuse("the version of " name " does not begin with a digit, or holds what no Debian version holds")
            next
        }
        { refuse("line " NR " is no field of a buildinfo: " key) }
        END {
            if (bad) exit 1
            if (!seen["format"]) refuse("it has no format line")
            if (!seen["source-commit"]) refuse("it has no source-commit line")
            if (!seen["debian-release"]) refuse("it has no debian-release line")
            for (p in want) if (!got[p]) refuse("it records no version of the package " p)
        }' "$1"
}
