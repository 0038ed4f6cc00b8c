#!/bin/sh
# Installs what building and testing the patcher need on Debian (roots/releases.sh's
# releases), and nothing that is already there. Safe to run again. Needs root (or sudo) only
# when something is missing.
# "tools/setup.sh wine" installs only the Wine that runs the patcher (its 32-bit side and the
# Russian locale too), which the Containerfile's image takes as a layer of its own;
# "tools/setup.sh generators" adds what the payload and picture generators need, and
# "tools/setup.sh newcomer [PART...]" what tests/newcomer-test.sh does: sudo and ccache for the
# places, and the parts they name, all of them when none is named: podman (Podman with runc for
# the real containers and what rootless Podman needs), docker (Docker's daemon), filter (the
# container-like filter), desktop (xdotool for a desktop's OK) and turkish (the tr_TR.UTF-8
# locale); none names no part.
set -eu
usage="usage: tools/setup.sh [wine | generators | newcomer [podman | docker | filter | desktop | turkish | none]...]"
case ${1:-} in
-h | --help)
    sed -n '2,12s/^# //p' "$0"
    printf '\n%s\n' "$usage"
    exit 0 ;;
"" | wine | generators) [ $# -le 1 ] || { echo "$usage" >&2; exit 2; } ;;
newcomer)
    for part in "$@"; do
        case $part in
        newcomer | podman | docker | filter | desktop | turkish | none) ;;
        *) echo "setup: newcomer has no part $part" >&2; echo "$usage" >&2; exit 2 ;;
        esac
    done ;;
*) echo "setup: no such set or option: $1" >&2; echo "$usage" >&2; exit 2 ;;
esac
set=${1:-}
[ $# -eq 0 ] || shift
parts=${*:-podman docker filter desktop turkish}
# part NAME: whether the newcomer set takes that part.
part() { [ "$set" = newcomer ] && case " $parts " in *" $1 "*) true ;; *) false ;; esac; }

# The Wine that runs the patcher, and the locales package that its Russian locale comes from.
WINE_PACKAGES="wine wine64 locales"
# The compiler in the flavour that the buildinfo records; the metapackage would add the posix
# one too, 250 MB that nothing uses.
PACKAGES="cmake make g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
$WINE_PACKAGES xvfb x11-utils googletest osslsigncode openssl ca-certificates
debootstrap mmdebstrap bubblewrap git softhsm2 opensc libengine-pkcs11-openssl busybox
reprotest faketime diffoscope-minimal xxd shellcheck clang-tidy cppcheck clang-format python3
apt-utils gnupg mount util-linux"
if [ "$set" = wine ]; then
    PACKAGES=$WINE_PACKAGES
elif [ "$set" = generators ]; then
    PACKAGES="$PACKAGES espeak-ng sox lame xdotool imagemagick"
elif [ "$set" = newcomer ]; then
    PACKAGES="$PACKAGES sudo ccache"
    # containers-storage: the storage.conf that names the overlay driver; without one, Podman
    # as a user falls back to vfs, which copies every layer whole (7 GB for the project's image).
    ! part podman || PACKAGES="$PACKAGES podman runc uidmap slirp4netns fuse-overlayfs containers-storage"
    ! part docker || PACKAGES="$PACKAGES docker.io"
    ! part filter || PACKAGES="$PACKAGES python3-seccomp"
    ! part desktop || PACKAGES="$PACKAGES xdotool"
fi

# The recipe for a machine that cannot take Debian's packages itself.
recipe="build the image of this project's Containerfile and run the tests in it (README, \"On another distribution\")"
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
    echo "setup: this is not a Debian system (no apt-get or dpkg), and the tests need Debian's packages; $recipe" >&2
    exit 2
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    elif [ -e /run/.containerenv ] || [ -e /.dockerenv ]; then
        echo "setup: this container lacks packages and runs without root, so it cannot install them; $recipe" >&2
        exit 1
    else
        echo "setup: this needs root to run: $*; run tools/setup.sh as root once, or get sudo rights" >&2
        exit 1
    fi
}

. "$(dirname "$0")/../harness/wine-parts.sh"

# apt_get ARGS...: apt-get ARGS as root, in the C locale, its words kept and shown only when it
# fails, after one line of ours that names the cause. While another process holds apt's lock
# (an automatic update, say) it waits, at most 300 s, saying so.
apt_log=""
trap '[ -z "$apt_log" ] || rm -f "$apt_log"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
unreachable='Failed to fetch|Temporary failure resolving|Could not resolve|Could not connect|Network is unreachable|Connection timed out|Connection failed'
# unreachable_archive WHAT [MORE]: the line for an archive that apt's log shows it could not reach.
unreachable_archive() {
    echo "setup: $1 could not reach the package archive ($(grep -Eo 'https?://[^ ]+' "$apt_log" | head -n 1))${2:-}; check the network, a proxy (http_proxy) or /etc/apt/sources.list, and run again" >&2
}
apt_get() {
    [ -n "$apt_log" ] || apt_log=$(mktemp) ||
        { echo "setup: cannot make a file in ${TMPDIR:-/tmp}; point TMPDIR at a folder you can write" >&2; exit 1; }
    # Where root cannot be had, as_root's own line says so, on the terminal, not in the log.
    as_root true
    _waited=0
    while :; do
        _rc=0
        as_root env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::http::Timeout=30 \
            -o Acquire::https::Timeout=30 "$@" >"$apt_log" 2>&1 </dev/null || _rc=$?
        [ $_rc -ne 0 ] || return 0
        if grep -Eq 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory' "$apt_log"; then
            if [ $_waited -ge 300 ]; then
                echo "setup: apt's lock stayed held for 300 s ($(grep -Eo 'held by process [0-9]+[^)]*' "$apt_log" | head -n 1 || echo "by another process")); let it end, then run again" >&2
                exit 1
            fi
            [ $_waited -gt 0 ] || echo "setup: another process holds apt's lock (an automatic update, say); waiting for it, at most 300 s" >&2
            sleep 5
            _waited=$((_waited + 5))
            continue
        fi
        sed 's/^/  apt: /' "$apt_log" | tail -n 15 >&2
        if grep -Eq "$unreachable" "$apt_log"; then
            unreachable_archive "apt-get $1"
        else
            echo "setup: apt-get $1 failed with exit code $_rc; its last words are above" >&2
        fi
        exit 1
    done
}

# install PACKAGE...: those of them that are not installed yet.
install() {
    # One query and one awk for them all: every tool runs this at its start, the verifier's test
    # about seventy times, and a grep a package had been two thirds of it.
    _missing=$(LC_ALL=C dpkg-query -W -f='${binary:Package} ${Package} ${db:Status-Status}\n' "$@" 2>/dev/null |
        awk -v want="$*" '$3 == "installed" { have[$1]; have[$2] }
            END { n = split(want, name, " "); for (i = 1; i <= n; i++) if (!(name[i] in have)) printf " %s", name[i] }')
    [ -n "$_missing" ] || return 0
    echo "setup: installing$_missing"
    apt_get update -q
    # Testing drops a package now and then until its bugs are fixed.
    # One apt-cache for them all: a package it knows nothing of has no lines.
    # shellcheck disable=SC2086 # one word a package
    _none=$(LC_ALL=C apt-cache policy $_missing 2>/dev/null |
        awk -v want="$_missing" '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) } /^  Candidate: [^(]/ { offered[name] }
            END { n = split(want, wanted, " "); for (i = 1; i <= n; i++) if (!(wanted[i] in offered)) printf " %s", wanted[i] }')
    # apt-get update says only a warning when an archive cannot be reached.
    if [ -n "$_none" ] && grep -Eq "$unreachable" "$apt_log"; then
        sed 's/^/  apt: /' "$apt_log" | grep -E "$unreachable" | head -n 3 >&2
        unreachable_archive "apt-get update" ", and this machine has not$_none"
        exit 1
    fi
    if [ -n "$_none" ]; then
        echo "setup: this machine's Debian archive offers no$_none; on testing, add unstable at a low apt priority for what testing lacks, as tools/in-debian.sh does for its testing roots (docs/testing.md)" >&2
        exit 1
    fi
    # shellcheck disable=SC2086 # one word a package
    apt_get install -y -q --no-install-recommends $_missing
}

# shellcheck disable=SC2086 # one word a package
install $PACKAGES
# A Wine that is not a WoW64 build runs 32-bit programs with its 32-bit side, wine32:i386.
# A WoW64 build needs no i386 package (and Debian unstable's cannot always take one beside it).
if ! wine_is_wow64_build; then
    if ! LC_ALL=C dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    install wine32:i386
fi

# generate_locale LANGUAGE_TERRITORY: that UTF-8 locale, unless it is there.
generate_locale() {
    ! locale -a 2>/dev/null | grep -qix "$1.utf8" || return 0
    echo "setup: generating the $1.UTF-8 locale"
    as_root sed -i "s/^# *\($1.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    as_root locale-gen
}
# Wine takes its ANSI code page from the locale: ru_RU.UTF-8 gives Windows-1251.
generate_locale ru_RU
# The newcomers' Turkish place, whose letter case rules differ.
! part turkish || generate_locale tr_TR

