#!/bin/sh
# Builds VeskarnPatch.exe and runs it under Wine on a demo installation of the game in
# build/demo. Does the whole set-up on a fresh Debian 12 machine; run as root or with sudo
# rights. Run again, it finds the demo already patched. --fresh makes a new, unpatched one.
# With a display (and not as root) the real message box shows; otherwise it shows on a
# private Xvfb display, and what it said is printed and OK pressed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh

if [ "$(id -u)" -eq 0 ]; then
    . tools/unprivileged.sh
    unset DISPLAY
    run_unprivileged "$0" "$@"
    exit $?
fi

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target VeskarnPatch boxprobe >/dev/null

demo="$top/build/demo"
game="$demo/Veskarn"
export WINEPREFIX="$demo/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
       LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8

# name, unpatched size: the files as an unpatched game has them
targets="Sound/Li13_01_84.mp3:47889 Sound/Sc1Gen_09.mp3:22849 Models/Sound.txt:83730"

if [ "${1:-}" = "--fresh" ] || [ ! -d "$game" ]; then
    rm -rf "$game"
    for t in $targets; do
        name=${t%%:*}
        mkdir -p "$game/$(dirname "$name")"
        head -c "${t##*:}" /dev/urandom >"$game/$name"
    done
    echo "demo: made an unpatched installation in $game"
fi

xvfb=""
stop_xvfb() { [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
    numfile="$demo/xvfb.display"
    mkdir -p "$demo"
    : >"$numfile"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$numfile" </dev/null >/dev/null 2>&1 &
    xvfb=$!
    while [ ! -s "$numfile" ]; do sleep 0.05; done
    DISPLAY=":$(head -n 1 "$numfile")"
    export DISPLAY
    headless=1
else
    headless=0
fi

# Always a new server: Wine's desktop keeps the display it first started on.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineboot -i >/dev/null 2>&1

# AppPath, with its trailing backslash, as the game's installer leaves it.
winpath() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
app_path="$(winpath "$game")\\"
reg="$demo/game.reg"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brask\\Veskarn]\r\n"AppPath"="%s"\r\n' \
    "$(printf '%s' "$app_path" | sed 's|\\|\\\\|g')" >"$reg"
wine regedit /S "$(winpath "$reg")"
printf "demo: AppPath = %s\n" "$app_path"

sizes() {
    for t in $targets; do
        printf '  %-22s %7s bytes\n' "${t%%:*}" "$(stat -c %s "$game/${t%%:*}")"
    done
}
echo "demo: before the run"
sizes

exe="$top/build/VeskarnPatch.exe"
if [ "$headless" -eq 1 ]; then
    wine "$top/build/tools/boxprobe/boxprobe.exe" "$(winpath "$exe")"
else
    echo "demo: the message box is on your display; press OK"
    wine "$exe"
    echo "exit code: $?"
fi

echo "demo: after the run"
sizes
wineserver -w
