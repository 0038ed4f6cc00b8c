#!/bin/sh
# One lane's Wine session for all of the lane's tests (WINEPREFIX, WINEARCH and WINESERVER
# set by CTest): "setup" starts it (harness/wine-session.sh), "cleanup" ends it. Wine's
# desktop takes the display it first started on, so every test of the lane uses this one
# (on-test-display.sh).
set -u
. "$(dirname "$0")/../harness/wine-session.sh"

case "${1:-}" in
setup)
    if [ "$(id -u)" -eq 0 ]; then
        echo "wine-fixture: refusing to run Wine as root (it writes through read-only files);" \
             "run tools/test.sh, which runs the tests in a sandbox as an ordinary uid" >&2
        exit 1
    fi
    stop_wine_session
    start_private_display && start_wine
    ;;
cleanup)
    stop_wine_session
    ;;
*)
    echo "usage: wine-fixture.sh setup|cleanup" >&2
    exit 2
    ;;
esac
