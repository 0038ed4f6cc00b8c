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
    if ! cp -RP --preserve=mode,timestamps "$_kept/prefix" "$WINEPREFIX" 2>>"$WINEPREFIX.log"; then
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
    # Without the name of this server's socket folder, which only its owner may read.
    if mkdir -p "$_copy" && printf '%s\n' "$HOME" >"$_copy/home" &&
        cp -RP --preserve=mode,timestamps "$WINEPREFIX" "$_copy/prefix" && rm -f "$_copy/prefix/wineserver" &&
        mv -T "$_copy" "$_kept" 2>/dev/null; then
        echo "wine-session: $WINEPREFIX kept in $_kept" >>"$WINEPREFIX.log"
        echo "kept $(basename "$_kept")" >>"$VESKARN_PREFIX_CACHE/uses" 2>/dev/null || :
    fi
    rm -rf "$_copy"
}
