#!/bin/sh
# Makes the README's pictures under docs/: both message boxes as they show under Wine with a
# Russian code page, and the icon. Run by hand after a build (tools/demo.sh builds); needs
# Xvfb, xdotool and ImageMagick, and installs the latter two when missing. Not as root.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ "$(id -u)" -eq 0 ]; then
    echo "make-screenshots: run as an ordinary user (Wine as root writes through read-only files)" >&2
    exit 1
fi
for tool in xdotool import; do
    command -v $tool >/dev/null || sudo apt-get install -y -q --no-install-recommends xdotool imagemagick
done
exe="$top/build/VeskarnPatch.exe"
[ -f "$exe" ] || { echo "make-screenshots: build first (tools/demo.sh)" >&2; exit 1; }

work="$top/build/screenshots"
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix"
. tools/wine-session.sh
use_wine_lane
make_unpatched_installation "$work/game"
start_private_display
trap '"$WINESERVER" -k 2>/dev/null; stop_private_display' EXIT
start_wine
set_app_path "$work/game"

# shot NAME: runs the patcher on a Wine desktop of its own, which draws the box's frame and
# caption (there is no window manager), photographs the box and presses OK.
shot() {
    name=$1
    wine explorer /desktop=shot,640x480 "$exe" &
    run=$!
    desktop=$(xdotool search --sync --onlyvisible --name shot | head -n 1)
    sleep 2
    import -window "$desktop" "$work/desktop.png"
    # The box is all that differs from the desktop's plain background.
    convert "$work/desktop.png" -trim +repage "$top/docs/$name.png"
    # Press OK: centred, near the bottom of the box.
    set -- $(convert "$work/desktop.png" -trim -format '%w %h %X %Y' info:)
    xdotool mousemove --window "$desktop" $(( $3 + $1 / 2 )) $(( $4 + $2 - 24 )) click 1
    wait $run
    echo "docs/$name.png"
}
shot success-box
shot failure-box

convert "$top/resources/VeskarnPatch.ico" -filter point -resize 128x128 "$top/docs/icon.png"
echo "docs/icon.png"
