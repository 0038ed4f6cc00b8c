#!/bin/sh
# One lane's Wine prefix (WINEPREFIX, WINEARCH and its WINESERVER, set by CTest) on an X
# display of its own. "setup" starts Xvfb, keeps the lane's wineserver up for the whole run
# and makes the prefix ready; "cleanup" stops both. Wine's desktop takes the display it first
# started on, so every test of the lane uses this one (on-test-display.sh).
set -u
server=${WINESERVER:-wineserver}
log="$WINEPREFIX.log"
display_file="$WINEPREFIX.display"
xvfb_pid_file="$WINEPREFIX.xvfb-pid"

stop() {
    "$server" -k >/dev/null 2>&1
    "$server" -w >/dev/null 2>&1
    if [ -s "$xvfb_pid_file" ]; then
        kill "$(cat "$xvfb_pid_file")" 2>/dev/null
    fi
    rm -f "$display_file" "$xvfb_pid_file"
}

case "${1:-}" in
setup)
    if [ "$(id -u)" -eq 0 ]; then
        echo "wine-fixture: refusing to run Wine as root (it writes through read-only files);" \
             "run tools/test.sh, which runs the tests as an unprivileged account" >&2
        exit 1
    fi
    stop
    mkdir -p "$WINEPREFIX"
    : >"$display_file"
    # Detached, so that neither it nor the server holds CTest's pipe open.
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
        3>"$display_file" </dev/null >"$log" 2>&1 &
    echo $! >"$xvfb_pid_file"
    tries=0
    while [ ! -s "$display_file" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "wine-fixture: Xvfb did not start" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=":$(head -n 1 "$display_file")"
    export DISPLAY
    "$server" -p </dev/null >>"$log" 2>&1
    wineboot -i </dev/null >>"$log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || cat "$log"
    exit $rc
    ;;
cleanup)
    stop
    exit 0
    ;;
*)
    echo "usage: wine-fixture.sh setup|cleanup" >&2
    exit 2
    ;;
esac
