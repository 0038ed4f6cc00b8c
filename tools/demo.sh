#!/bin/sh
# Builds VeskarnPatch.exe and runs it under Wine on a demo installation of the game in
# build/demo. Does the whole set-up on a fresh Debian 12 or 13 machine; run as root or with sudo
# rights. Run again, it finds the demo already patched. --fresh makes a new, unpatched one.
# With a display (and not as root) the real message box shows; otherwise it shows on a
# private Xvfb display, and what it said is printed and OK pressed.
set -eu
. "$(dirname "$0")/../tools/prelude.sh"

if [ "$(id -u)" -eq 0 ]; then
    unset DISPLAY
    run_unprivileged "$@"
    exit $?
fi

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target VeskarnPatch boxprobe >/dev/null

demo="$top/build/demo"
game="$demo/Veskarn"
mkdir -p "$demo"
export WINEPREFIX="$demo/wineprefix"
. tools/wine-session.sh
use_wine_lane

if [ "${1:-}" = "--fresh" ] || [ ! -d "$game" ]; then
    make_unpatched_installation "$game"
    echo "demo: made an unpatched installation in $game"
fi

headless=0
if [ -z "${DISPLAY:-}" ]; then
    start_private_display
    trap stop_private_display EXIT
    headless=1
fi
start_wine
set_app_path "$game"
printf 'demo: AppPath = %s\\\n' "$(winpath "$game")"

sizes() {
    for name in Sound/Li13_01_84.mp3 Sound/Sc1Gen_09.mp3 Models/Sound.txt; do
        printf '  %-22s %7s bytes\n' "$name" "$(stat -c %s "$game/$name")"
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
"$WINESERVER" -w
