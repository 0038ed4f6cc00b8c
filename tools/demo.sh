#!/bin/sh
# Builds VeskarnPatch.exe and runs it under Wine on a demo installation of the game in
# build/demo, in the sandbox (harness/sandbox.sh). Does the whole set-up on a fresh Debian 12,
# 13 or unstable machine: run as root, with sudo rights, or as any user once the packages are
# installed. Run again, it finds the demo already patched. --fresh makes a new, unpatched one.
# With a display the real message box shows; otherwise it shows on a private Xvfb display,
# and what it said is printed and OK pressed. Exits 1 when a fresh installation stays
# unpatched: then the set-up, not the patcher, is at fault.
set -eu
case ${1:-} in
-h | --help)
    sed -n '2,8s/^# //p' "$0"
    printf '\nusage: tools/demo.sh [--fresh]\n'
    exit 0 ;;
"" | --fresh) [ $# -le 1 ] || { echo "usage: tools/demo.sh [--fresh]" >&2; exit 2; } ;;
*) echo "demo: no such option: $1" >&2; echo "usage: tools/demo.sh [--fresh]" >&2; exit 2 ;;
esac
. "$(dirname "$0")/../harness/prelude.sh"
# Once, outside the sandbox: the path, the lock, the room, and AppPath's length.
if [ "${VESKARN_SANDBOX:-}" != 1 ]; then
    buildable_path
    lock_build
    # The build, about 100 MB, and the demo's prefix when it is yet to be made.
    need=100
    [ "${1:-}" != --fresh ] && whole_prefix build/demo/wineprefix || need=$((need + 1300))
    room_for "$need" "the build and the demo's Wine prefix"
    # AppPath, the game folder with its backslash in the ANSI code page, must fit the 200 bytes that
    # the patcher reads, its terminating zero among them (docs/behaviour.md, Known limits).
    app_path="Z:$(printf '%s' "$top/build/demo/Veskarn" | tr '/' "\\\\")\\"
    if ! ansi=$(printf '%s' "$app_path" | iconv -f UTF-8 -t CP1251 2>/dev/null); then
        printf '%s\n' "demo: the demo's game folder, $app_path, holds a character that Windows-1251 has not, so the patcher could never read it from AppPath; clone the checkout into a folder whose path has none" >&2
        exit 1
    fi
    app_bytes=$(printf '%s' "$ansi" | LC_ALL=C wc -c)
    if [ "$app_bytes" -gt 199 ]; then
        printf '%s\n' "demo: the demo's AppPath, $app_path, is $app_bytes bytes in Windows-1251, and the patcher reads at most 199 and its zero; clone the checkout into a folder whose path is $((app_bytes - 199)) bytes shorter" >&2
        exit 1
    fi
fi
enter_sandbox "$@"

configure_mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target VeskarnPatch boxprobe >/dev/null

demo="$top/build/demo"
game="$demo/Veskarn"
targets="$top/build/patch-targets.txt"
mkdir -p "$demo"
export WINEPREFIX="$demo/wineprefix"
. harness/wine-session.sh
use_wine_lane

if [ "${1:-}" = "--fresh" ] || [ ! -d "$game" ]; then
    # A fresh demo makes its prefix again too, whatever an earlier run left of it.
    [ "${1:-}" != "--fresh" ] || rm -rf "$WINEPREFIX"
    make_unpatched_installation "$game" "$targets"
    echo "demo: made an unpatched installation in $game"
fi

headless=0
stop_wine_session_at_exit
if [ -z "${DISPLAY:-}" ]; then
    start_private_display
    headless=1
fi
start_wine
set_app_path "$game"
printf 'demo: AppPath = %s\\\n' "$(winpath "$game")"

echo "demo: before the run"
target_sizes "$game" "$targets"
before=$(installation_state "$game" "$targets")

# wine_plain PROGRAM...: at a terminal Wine gives a program a console that draws each character
# with control sequences and takes its UTF-8 for the ANSI code page; through a pipe, and with
# no terminal to read, its bytes pass as written, but for the CR that its C run-time puts
# before each LF, which the lines here do without.
wine_plain() {
    _rc=0
    _out=$(wine "$@" </dev/null) || _rc=$?
    [ -z "$_out" ] || printf '%s\n' "$_out" | tr -d '\r'
    return $_rc
}

exe="$top/build/VeskarnPatch.exe"
rc=0
if [ "$headless" -eq 1 ]; then
    wine_plain "$top/build/harness/boxprobe.exe" "$(winpath "$exe")" || rc=$?
else
    echo "demo: the message box is on your display; press OK"
    wine_plain "$exe" || rc=$?
    echo "exit code: $rc"
fi

echo "demo: after the run"
target_sizes "$game" "$targets"
if [ $rc -ne 0 ]; then
    echo "demo: the run under Wine ended with exit code $rc, where the patcher always gives 0; the prefix's log is $WINEPREFIX.log" >&2
    exit 1
fi
if [ "$before" = unpatched ] && [ "$(installation_state "$game" "$targets")" != patched ]; then
    echo "demo: the patcher did not patch this unpatched installation, so the set-up is wrong:" \
         "AppPath above should name $game; the prefix's log is $WINEPREFIX.log" >&2
    exit 1
fi
