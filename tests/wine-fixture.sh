#!/bin/sh
# One lane's Wine session for all of the lane's tests (WINEPREFIX, WINEARCH and WINESERVER
# set by CTest): "setup" starts it (harness/wine-session.sh), and makes the prefixes of the
# lane's VESKARN_E2E_PARTS parts from its own; "cleanup" ends it, and what is left of the
# parts' sessions. Wine's desktop takes the display it first started on, so every test of the
# lane uses this one (on-test-display.sh). "part K COMMAND..." runs COMMAND in a session of
# part K's own: its copy of the prefix, its own registry, server and display, so that the
# parts' cases, which mostly wait, wait side by side.
set -u
. "$(dirname "$0")/../harness/wine-session.sh"
usage="usage: wine-fixture.sh setup|cleanup|part K COMMAND..."

refuse_root() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "wine-fixture: refusing to run Wine as root (it writes through read-only files);" \
             "run tools/test.sh, which runs the tests in a sandbox as an ordinary uid" >&2
        exit 1
    fi
}
# stop_parts: the sessions of the lane's parts that a killed test left, if any.
stop_parts() {
    for _prefix in "$WINEPREFIX"-part*; do
        [ -d "$_prefix" ] || continue
        (WINEPREFIX=$_prefix && stop_wine_session)
    done
}
parts=${VESKARN_E2E_PARTS:-0}
case $parts in '' | *[!0-9]*) echo "wine-fixture: VESKARN_E2E_PARTS is $parts, not a count" >&2; exit 2 ;; esac

case "${1:-}" in
setup)
    refuse_root
    stop_parts
    stop_wine_session
    start_private_display && start_wine || exit 1
    [ "$parts" -eq 0 ] || make_part_prefixes "$parts"
    ;;
cleanup)
    stop_parts
    stop_wine_session
    ;;
part)
    [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
    refuse_root
    WINEPREFIX=$(part_prefix "$2")
    export WINEPREFIX
    shift 2
    [ -e "$WINEPREFIX/.veskarn-whole" ] ||
        { echo "wine-fixture: there is no prefix for this part ($WINEPREFIX); the lane's set-up makes it" >&2; exit 1; }
    stop_wine_session_at_exit
    start_private_display && start_wine || exit 1
    "$@"
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
