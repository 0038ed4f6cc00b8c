#!/bin/sh
# Runs a command on the display of this lane's Wine session (wine-fixture.sh). With
# VESKARN_STDERR_LOG set, the command's standard error goes to that file, made anew, instead:
# Wine's debug channels write there, for the command and for every process it starts.
set -eu
. "$(dirname "$0")/../harness/wine-session.sh"
if ! session_display; then
    echo "on-test-display: no test display; run the tests through ctest" >&2
    exit 1
fi
if [ -n "${VESKARN_STDERR_LOG:-}" ]; then
    exec "$@" 2>"$VESKARN_STDERR_LOG"
fi
exec "$@"
