# shellcheck shell=sh
# Sourced by tools/setup.sh, harness/wine-session.sh and the tests' build: finds the parts of
# the installed Wine instead of naming one distribution's paths. Debian 12 and 13 (wine64
# beside wine32:i386) keep a loader and a server of each kind in /usr/lib/wine/, named by
# bits; a WoW64 build (Debian unstable's) keeps one server in its library folder, runs 32-bit
# programs in a 64-bit prefix, and makes no 32-bit prefix at all.

# The folders where a Wine keeps its per-architecture sides.
wine_lib_dirs="/usr/lib/wine /usr/lib/*-linux-gnu/wine /usr/lib32/wine /usr/lib64/wine /usr/local/lib/wine /usr/local/lib/*-linux-gnu/wine"

# wine_side ARCH: the library folder that holds Wine's ARCH-unix side (i386, x86_64); 1 when none.
wine_side() {
    for _dir in $wine_lib_dirs; do
        if [ -f "$_dir/$1-unix/ntdll.so" ]; then
            echo "$_dir"
            return 0
        fi
    done
    return 1
}

# wine_is_wow64_build: the 64-bit side runs 32-bit programs itself: its folder holds the 32-bit
# Windows side and no 32-bit Unix one. Its loader refuses WINEARCH=win32.
wine_is_wow64_build() {
    _dir=$(wine_side x86_64) || return 1
    [ -f "$_dir/i386-windows/ntdll.dll" ] && [ ! -f "$_dir/i386-unix/ntdll.so" ]
}

# wine_lanes: the kinds of prefix that the installed Wine makes and runs the 32-bit patcher
# in, one a line: win32, a 32-bit prefix; win64, a 64-bit prefix with the patcher under WoW64.
# With none, says where it looked and returns 1.
wine_lanes() {
    _lanes="" _wow64=0 _has32=0
    ! wine_is_wow64_build || _wow64=1
    ! wine_side i386 >/dev/null || _has32=1
    [ $_has32 -eq 0 ] || [ $_wow64 -eq 1 ] || _lanes=win32
    if wine_side x86_64 >/dev/null && [ $((_wow64 + _has32)) -gt 0 ]; then
        _lanes="$_lanes win64"
    fi
    if [ -z "$_lanes" ]; then
        echo "wine: no Wine here runs a 32-bit program: no i386-unix side, nor a WoW64 x86_64-unix one, in $wine_lib_dirs" >&2
        return 1
    fi
    # shellcheck disable=SC2086 # one word a lane
    printf '%s\n' $_lanes
}

# wine_server win32|win64: the wineserver of the Wine that runs that kind of prefix (Debian's
# wineserver wrapper starts the 64-bit one whatever the prefix). When there is none, says
# where it looked and returns 1.
wine_server() {
    case $1 in
    win32) set -- "$1" 32 i386 ;;
    win64) set -- "$1" 64 x86_64 ;;
    *) echo "wine_server: no such lane: $1" >&2; return 2 ;;
    esac
    _looked="/usr/lib/wine/wineserver$2"
    if [ -x "$_looked" ]; then
        echo "$_looked"
        return 0
    fi
    if _dir=$(wine_side "$3"); then
        if [ -x "$_dir/wineserver" ]; then
            echo "$_dir/wineserver"
            return 0
        fi
        _looked="$_looked $_dir/wineserver"
    else
        _looked="$_looked, and for a $3-unix side in $wine_lib_dirs"
    fi
    echo "wine: no wineserver for a $1 prefix; looked for $_looked" >&2
    return 1
}

# wine_lanes_note: one line when the installed Wine makes no 32-bit prefix; a fact about that
# Wine, not a test left out.
wine_lanes_note() {
    _note_lanes=$(wine_lanes 2>/dev/null)
    if [ "$_note_lanes" = win64 ]; then
        echo "This Wine is a WoW64 build and makes no 32-bit prefix: the Wine tests run in the 64-bit one alone."
    fi
}
