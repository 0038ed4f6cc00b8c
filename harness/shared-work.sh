# shellcheck shell=sh disable=SC2154 # top comes from harness/prelude.sh
# Sourced by the scripts that build and run Wine (harness/prelude.sh, harness/wine-session.sh):
# what a run of many checkouts at once shares, which tests/newcomer-test.sh gives the places
# whose shape neither reaches: a compiler cache (VESKARN_CCACHE_DIR) and Wine prefixes kept
# once made whole (VESKARN_PREFIX_CACHE). Both unset, as a maintainer runs, nothing is shared.
# Both folders are written by every place's uid, and live only as long as the run.

# configure_mingw [ARG...]: cmake --preset mingw, its compilers through ccache in
# VESKARN_CCACHE_DIR when that is set; the build that follows in this shell uses the same cache.
# Paths below the checkout are hashed relative to it, so that two clones share their objects.
configure_mingw() {
    if [ -z "${VESKARN_CCACHE_DIR:-}" ]; then
        cmake --preset mingw "$@"
        return
    fi
    command -v ccache >/dev/null ||
        { echo "$(basename "$0"): VESKARN_CCACHE_DIR is set, and ccache is missing; run tools/setup.sh newcomer" >&2; return 1; }
    CCACHE_DIR=$VESKARN_CCACHE_DIR CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1 CCACHE_UMASK=000
    export CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_UMASK
    cmake --preset mingw -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

# prefix_copy FROM DEST: DEST, not there yet, a copy of the prefix FROM, whose server is
# stopped, without the name of that server's socket folder. Wine's own programs and DLLs, which
# nothing here writes, are hard links (byte copies where links are refused); the rest, the
# registry above all, is copied, since Wine's server writes a registry file of more than one
# link in place, for every copy at once.
prefix_copy() {
    mkdir -p "$2" &&
        (cd "$1" && tar -cf - --exclude=./wineserver --exclude=./drive_c/windows/system32 \
            --exclude=./drive_c/windows/syswow64 --exclude=./drive_c/windows/winsxs .) | (cd "$2" && tar -xf -) || return 1
    for _shared in system32 syswow64 winsxs; do
        [ -d "$1/drive_c/windows/$_shared" ] || continue
        cp -RPl "$1/drive_c/windows/$_shared" "$2/drive_c/windows/" 2>/dev/null && continue
        rm -rf "$2/drive_c/windows/$_shared"
        cp -RP --preserve=mode,timestamps "$1/drive_c/windows/$_shared" "$2/drive_c/windows/" || return 1
    done
}

# kept_prefix: the folder in VESKARN_PREFIX_CACHE for a prefix of this Wine, lane and user
# (Wine names the profile's folder after USER).
kept_prefix() {
    printf '%s/%s.%s.%s' "$VESKARN_PREFIX_CACHE" "$(in_wine_locale command wine --version | tr -c 'A-Za-z0-9.+-' _)" \
        "$WINEARCH" "$(printf '%s' "${USER:-unset}" | tr -c 'A-Za-z0-9.-' _)"
}

# prefix_from_kept: WINEPREFIX, not there yet, copied from a kept prefix of its kind; 1 when
# none is kept. The profile's links to the home it was made under now name this one's.
prefix_from_kept() {
    [ -n "${VESKARN_PREFIX_CACHE:-}" ] && [ ! -e "$WINEPREFIX" ] || return 1
    _kept=$(kept_prefix)
    [ -e "$_kept/prefix/.veskarn-whole" ] && [ -s "$_kept/home" ] || return 1
    if ! prefix_copy "$_kept/prefix" "$WINEPREFIX" 2>>"$WINEPREFIX.log"; then
        echo "wine-session: cannot copy the prefix kept in $_kept; making one" >>"$WINEPREFIX.log"
        rm -rf "$WINEPREFIX"
        return 1
    fi
    _old_home=$(cat "$_kept/home")
    find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l | while IFS= read -r _link; do
        _to=$(readlink "$_link")
        case $_to in
        "$_old_home" | "$_old_home"/*) ln -sfn "$HOME${_to#"$_old_home"}" "$_link" ;;
        esac
    done
    echo "wine-session: $WINEPREFIX copied from the prefix kept in $_kept" >>"$WINEPREFIX.log"
    echo "copied $(basename "$_kept")" >>"$VESKARN_PREFIX_CACHE/uses" 2>/dev/null || :
}

# keep_prefix: a copy of WINEPREFIX, just made whole and its server stopped, kept for the
# places after it, unless one is kept already. Two places that keep one at once: the first
# rename wins, and the other's copy goes.
keep_prefix() {
    [ -n "${VESKARN_PREFIX_CACHE:-}" ] || return 0
    _kept=$(kept_prefix)
    [ ! -e "$_kept" ] || return 0
    _copy="$_kept.$$"
    rm -rf "$_copy"
    if mkdir -p "$_copy" && printf '%s\n' "$HOME" >"$_copy/home" && prefix_copy "$WINEPREFIX" "$_copy/prefix" &&
        mv -T "$_copy" "$_kept" 2>/dev/null; then
        echo "wine-session: $WINEPREFIX kept in $_kept" >>"$WINEPREFIX.log"
        echo "kept $(basename "$_kept")" >>"$VESKARN_PREFIX_CACHE/uses" 2>/dev/null || :
    fi
    rm -rf "$_copy"
}
