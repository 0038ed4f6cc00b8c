# shellcheck shell=sh
# Sourced by everything that runs Wine: the tests' CTest fixture (tests/wine-fixture.sh),
# tools/demo.sh, bench/run.sh and docs/make-screenshots.sh. One session is a private Xvfb
# display, the lane's wineserver kept up and a ready prefix. Callers set WINEPREFIX, then
# choose its kind with use_wine_lane. What the session needs later lives beside the prefix
# ($WINEPREFIX.display, .xvfb-pid, .log), so that another process (a CTest test) finds it.

# Defaults only: CTest sets its own for each test.
export WINEDEBUG="${WINEDEBUG--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"
# in_wine_locale COMMAND...: COMMAND in the Russian locale, from which Wine takes the ANSI code
# page Windows-1251; Wine's processes alone, so that the user's own tools keep the user's language.
in_wine_locale() { LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$@"; }
wine() { in_wine_locale command wine "$@"; }
wineboot() { in_wine_locale command wineboot "$@"; }
# Debian 13's Wine 10 crashes at start-up ("free(): invalid pointer") whenever TMPDIR is set,
# even to /tmp; Wine keeps its server's socket in /tmp whatever TMPDIR says.
unset TMPDIR
. "${top:-$(dirname "$0")/..}/harness/wine-parts.sh"
. "${top:-$(dirname "$0")/..}/harness/disk.sh"
. "${top:-$(dirname "$0")/..}/harness/shared-work.sh"

# use_wine_lane win32|win64: the prefix's kind, and the wineserver of the Wine that runs it
# (harness/wine-parts.sh). Without an argument: the kind of an existing prefix, else win64,
# where the patcher runs under WoW64 as on players' machines. Returns 1, saying where it
# looked, when the installed Wine has no server for that kind.
use_wine_lane() {
    _lane=${1:-}
    if [ -z "$_lane" ]; then
        _lane=win64
        if [ -f "$WINEPREFIX/system.reg" ] && grep -qx '#arch=win32' "$WINEPREFIX/system.reg"; then
            _lane=win32
        fi
    fi
    export WINEARCH="$_lane"
    WINESERVER=$(wine_server "$_lane") || return 1
    export WINESERVER
}

# The Windows form of a Unix path, through Wine's Z: drive.
winpath() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

# start_private_display: Xvfb on a free display, detached so that it holds no caller's pipe;
# exports DISPLAY. Waits at most 10 s; when Xvfb exits or does not answer, says so with its
# log and returns 1.
start_private_display() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    : >"$WINEPREFIX.display"
    : >"$WINEPREFIX.log"
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
        3>"$WINEPREFIX.display" </dev/null >>"$WINEPREFIX.log" 2>&1 &
    echo $! >"$WINEPREFIX.xvfb-pid"
    _tries=0
    while [ ! -s "$WINEPREFIX.display" ]; do
        _tries=$((_tries + 1))
        if [ $_tries -gt 200 ] || ! kill -0 "$(cat "$WINEPREFIX.xvfb-pid")" 2>/dev/null; then
            echo "wine-session: Xvfb did not start a display$([ $_tries -gt 200 ] && echo " within 10 s"); its log:" >&2
            sed 's/^/  /' "$WINEPREFIX.log" >&2
            stop_wine_session
            return 1
        fi
        sleep 0.05
    done
    session_display
}

# session_display: DISPLAY of the session that start_private_display began; 1 when none.
session_display() {
    [ -s "$WINEPREFIX.display" ] || return 1
    DISPLAY=":$(head -n 1 "$WINEPREFIX.display")"
    export DISPLAY
}

# start_wine: the lane's wineserver, new and kept up, and the prefix made ready. Wine's
# desktop keeps the display it first started on, and the services that the first process
# starts keep its output open, so none is given. A prefix counts only once it was made whole
# (its .veskarn-whole): one that a full disk or a kill left half-made is made again, and one
# that fails to be made is removed. A prefix not there yet is copied from one kept for the run
# (harness/shared-work.sh), and one made is kept. Shows the log and returns 1 on failure.
start_wine() {
    "$WINESERVER" -k >/dev/null 2>&1 || :
    "$WINESERVER" -w >/dev/null 2>&1 || :
    if [ -d "$WINEPREFIX" ] && [ ! -e "$WINEPREFIX/.veskarn-whole" ]; then
        echo "wine-session: $WINEPREFIX was not made whole (a full disk, or a run stopped while it made it); making it again" >>"$WINEPREFIX.log"
        rm -rf "$WINEPREFIX"
    fi
    _making=1
    ! prefix_from_kept || _making=0
    [ ! -e "$WINEPREFIX/.veskarn-whole" ] || _making=0
    mkdir -p "$WINEPREFIX"
    if ! in_wine_locale "$WINESERVER" -p </dev/null >>"$WINEPREFIX.log" 2>&1 ||
        ! wineboot -i </dev/null >>"$WINEPREFIX.log" 2>&1 ||
        ! : >"$WINEPREFIX/.veskarn-whole"; then
        _full=""
        ! disk_full "$WINEPREFIX" || _full=", as the file system of $WINEPREFIX is full ($(disk_free "$WINEPREFIX" | cut -d' ' -f1) MB free)"
        echo "wine-session: cannot make the Wine prefix $WINEPREFIX ready$_full; its log:" >&2
        sed 's/^/  /' "$WINEPREFIX.log" >&2
        "$WINESERVER" -k >/dev/null 2>&1 || :
        rm -rf "$WINEPREFIX"
        return 1
    fi
    [ $_making -eq 0 ] || share_prefix_files "${top:-$(dirname "$0")/..}/build"
    if [ $_making -eq 1 ] && [ -n "${VESKARN_PREFIX_CACHE:-}" ]; then
        # The server writes the registry out as it ends.
        "$WINESERVER" -k >/dev/null 2>&1 || :
        "$WINESERVER" -w >/dev/null 2>&1 || :
        keep_prefix
        wine_server_again
    fi
}

# share_prefix_files BUILD: the programs and libraries of WINEPREFIX's system32 and syswow64,
# just made whole, one file with those of the other whole prefixes in the build folder BUILD
# where the same user's have the same name and bytes (util-linux's hardlink): a 32-bit prefix's
# system32 is a 64-bit one's syswow64 (0.5 GB), and the demo's prefix a lane's (1.1 GB).
# wineboot rewrites them only to update a prefix that an older Wine made, with the same bytes
# in each. Nothing without hardlink, or for a prefix outside that folder, which find does not see.
share_prefix_files() {
    command -v hardlink >/dev/null || return 0
    [ -d "$1" ] || return 0
    find "$1" -maxdepth 4 -name .veskarn-whole -user "$(id -u)" -exec sh -c '_n=$#
        for _whole; do
            for _side in system32 syswow64; do
                [ ! -d "${_whole%/*}/drive_c/windows/$_side" ] || set -- "$@" "${_whole%/*}/drive_c/windows/$_side"
            done
        done
        shift $_n
        [ $# -lt 2 ] || exec hardlink -q -t --respect-name -i "\.(dll|drv|exe|sys|ocx|cpl|acm|ax|ds|tlb|com|vxd)\$" -- "$@"' \
        sh {} + >>"$WINEPREFIX.log" 2>&1 || echo "wine-session: the files of $WINEPREFIX stay its own; hardlink failed" >>"$WINEPREFIX.log"
}

# wine_server_again: the lane's server, stopped for a copy of its prefix, up again with its
# services, whose output goes to the log, not to the first test's. Returns 1, naming the log.
wine_server_again() {
    in_wine_locale "$WINESERVER" -p </dev/null >>"$WINEPREFIX.log" 2>&1 && wineboot -i </dev/null >>"$WINEPREFIX.log" 2>&1 ||
        { echo "wine-session: cannot start Wine's server again for $WINEPREFIX; its log: $WINEPREFIX.log" >&2; return 1; }
}

# copy_prefix_for_part DEST: DEST, not there yet, a copy of WINEPREFIX, whose server is stopped,
# for one part of a lane's end-to-end cases (prefix_copy).
copy_prefix_for_part() { prefix_copy "$WINEPREFIX" "$1"; }

# make_part_prefixes N: the prefixes of the lane's N parts (part_prefix), each a copy of the
# lane's, made whole and its server up, taken while that server is stopped, so that the
# registry is all on disk; the server is up again at the end. Returns 1, with the log, when one
# cannot be made.
part_prefix() { printf '%s-part%s' "$WINEPREFIX" "$1"; }
make_part_prefixes() {
    "$WINESERVER" -k >/dev/null 2>&1 || :
    "$WINESERVER" -w >/dev/null 2>&1 || :
    rm -rf "$WINEPREFIX"-part*
    _part=1
    while [ "$_part" -le "$1" ]; do
        copy_prefix_for_part "$(part_prefix "$_part")" 2>>"$WINEPREFIX.log" || {
            echo "wine-session: cannot copy $WINEPREFIX for its part $_part$(! disk_full "$WINEPREFIX" || echo ", as its file system is full"); its log: $WINEPREFIX.log" >&2
            return 1
        }
        _part=$((_part + 1))
    done
    wine_server_again
}

# stop_wine_session: ends the server and the display, whatever is left of them; never fails,
# not even under set -e, so that a caller's clean-up keeps the caller's own exit code.
stop_wine_session() {
    "${WINESERVER:-wineserver}" -k >/dev/null 2>&1 || :
    "${WINESERVER:-wineserver}" -w >/dev/null 2>&1 || :
    forget_server_dir
    if [ -s "$WINEPREFIX.xvfb-pid" ]; then
        kill "$(cat "$WINEPREFIX.xvfb-pid")" 2>/dev/null || :
    fi
    rm -f "$WINEPREFIX.display" "$WINEPREFIX.xvfb-pid"
    return 0
}

# forget_server_dir: the folder in /tmp that the ended server kept its socket in, and the name of
# it in the prefix. Debian's Wine makes it with mkdtemp, names it in WINEPREFIX/wineserver, and
# never removes it: it would outlive the prefix. The next server makes a new one.
forget_server_dir() {
    _named="$WINEPREFIX/wineserver"
    [ -f "$_named" ] && [ ! -L "$_named" ] && [ "$(stat -c %s "$_named" 2>/dev/null)" -le 64 ] || return 0
    _dir=$(cat "$_named" 2>/dev/null) || return 0
    case $_dir in wine-?????? | wine-??????/) ;; *) return 0 ;; esac
    case $_dir in *[!A-Za-z0-9/-]*) return 0 ;; esac
    _dir=/tmp/${_dir%/}
    [ -d "$_dir" ] && [ ! -L "$_dir" ] && [ "$(stat -c %u "$_dir")" = "$(id -u)" ] && rm -rf "$_dir" 2>/dev/null
    rm -f "$_named" 2>/dev/null
    return 0
}

# stop_wine_session_at_exit: stop_wine_session however the script ends, Ctrl-C and a kill
# included; a shell that a signal ends runs no EXIT trap of its own, and without a sandbox's
# PID namespace the server and the display would outlive it.
stop_wine_session_at_exit() {
    trap stop_wine_session EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# The patch targets as the build generates them from resources/PatchTargets.cmake: one line
# per target, "RELATIVE_PATH UNPATCHED_SIZE PAYLOAD_SIZE PAYLOAD_ID", in the run's order.
# make_unpatched_installation DIR TARGETS: each target at its unpatched size, random bytes.
make_unpatched_installation() {
    rm -rf "$1"
    while read -r _path _unpatched _rest; do
        mkdir -p "$1/$(dirname "$_path")"
        head -c "$_unpatched" /dev/urandom >"$1/$_path"
    done <"$2"
}
# target_sizes DIR TARGETS: each target's size now.
target_sizes() {
    while read -r _path _rest; do
        printf '  %-22s %7s bytes\n' "$_path" "$(stat -c %s "$1/$_path")"
    done <"$2"
}

# installation_state DIR TARGETS: "unpatched" when every target has its unpatched size,
# "patched" when every one has its payload's, "mixed" otherwise.
installation_state() {
    _unpatched=0 _patched=0 _count=0
    while read -r _path _unpatched_size _payload_size _rest; do
        _count=$((_count + 1))
        _size=$(stat -c %s "$1/$_path" 2>/dev/null) || _size=none
        [ "$_size" != "$_unpatched_size" ] || _unpatched=$((_unpatched + 1))
        [ "$_size" != "$_payload_size" ] || _patched=$((_patched + 1))
    done <"$2"
    if [ $_unpatched -eq $_count ]; then echo unpatched
    elif [ $_patched -eq $_count ]; then echo patched
    else echo mixed; fi
}

# set_app_path DIR: AppPath names DIR with a trailing backslash, as the game's installer
# leaves it. Through a .reg file, as a trailing backslash does not survive a command line; in
# regedit's UTF-16 format, as it reads the older REGEDIT4 one in the ANSI code page, which
# would turn a UTF-8 folder name into another folder's.
set_app_path() {
    _reg="$WINEPREFIX.app-path.reg"
    # shellcheck disable=SC1003 # a backslash is what printf is to add
    { printf '\377\376'
      printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brask\\Veskarn]\r\n"AppPath"="%s"\r\n' \
          "$(printf '%s\\' "$(winpath "$1")" | sed 's|\\|\\\\|g')" | iconv -f UTF-8 -t UTF-16LE
    } >"$_reg"
    # The patcher, a 32-bit program, reads the registry's 32-bit view; in a 64-bit prefix that is
    # syswow64's regedit's (a WoW64 build of Wine starts the 64-bit one for "regedit").
    _regedit=regedit
    [ "${WINEARCH:-}" != win64 ] || _regedit='C:\windows\syswow64\regedit.exe'
    wine "$_regedit" /S "$(winpath "$_reg")"
    rm -f "$_reg"
}
