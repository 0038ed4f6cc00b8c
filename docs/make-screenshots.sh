#!/bin/sh
# Makes the pictures in docs/, which the README and docs/behaviour.md show: both message boxes
# as they show under Wine with a Russian code page, and the icon, in the sandbox
# (harness/sandbox.sh). Run by hand after a build (tools/demo.sh builds); installs Xvfb's
# helpers, xdotool and ImageMagick when missing. A picture reaches docs/ only once the box is
# on the desktop and has stopped changing.
set -eu
setup_set=generators
. "$(dirname "$0")/../harness/prelude.sh"
enter_sandbox "$@"
exe="$top/build/VeskarnPatch.exe"
targets="$top/build/patch-targets.txt"
[ -f "$exe" ] && [ -f "$targets" ] || { echo "make-screenshots: build first (tools/demo.sh)" >&2; exit 1; }

work="$top/build/screenshots"
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix"
. harness/wine-session.sh
use_wine_lane
make_unpatched_installation "$work/game" "$targets"
stop_wine_session_at_exit
start_private_display
start_wine
set_app_path "$work/game"

# shot NAME: runs the patcher on a Wine desktop of its own, which draws the box's frame and
# caption (there is no window manager), photographs the box once two pictures half a second
# apart agree and show more than the empty desktop, and presses OK. Gives up after 30 s.
shot() {
    name=$1
    wine explorer /desktop=shot,640x480 "$exe" &
    run=$!
    desktop=$(timeout 30 xdotool search --sync --onlyvisible --name shot | head -n 1) || true
    [ -n "$desktop" ] || { echo "make-screenshots: Wine's desktop did not show within 30 s" >&2; kill $run; exit 1; }
    tries=0
    : >"$work/last.png"
    while :; do
        tries=$((tries + 1))
        if [ $tries -gt 60 ]; then
            echo "make-screenshots: no box showed on Wine's desktop within 30 s; docs/$name.png is unchanged" >&2
            kill $run
            exit 1
        fi
        sleep 0.5
        import -window "$desktop" "$work/desktop.png"
        # The box is all that differs from the desktop's plain background.
        convert "$work/desktop.png" -trim +repage "$work/$name.png" 2>/dev/null || :
        read -r width height <<EOF
$(convert "$work/$name.png" -format '%w %h' info:)
EOF
        if [ "$width" -ge 200 ] && [ "$height" -ge 80 ] && cmp -s "$work/$name.png" "$work/last.png"; then
            break
        fi
        cp "$work/$name.png" "$work/last.png"
    done
    cp "$work/$name.png" "$top/docs/$name.png"
    # Press OK: centred, near the bottom of the box.
    read -r width height left top_edge <<EOF
$(convert "$work/desktop.png" -trim -format '%w %h %X %Y' info:)
EOF
    xdotool mousemove --window "$desktop" $((left + width / 2)) $((top_edge + height - 24)) click 1
    wait $run
    echo "docs/$name.png"
}
shot success-box
shot failure-box

convert "$top/resources/VeskarnPatch.ico" -filter point -resize 128x128 "$work/icon.png"
cp "$work/icon.png" "$top/docs/icon.png"
echo "docs/icon.png"
