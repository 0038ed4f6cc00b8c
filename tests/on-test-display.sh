#!/bin/sh
# Runs a command on the display that wine-fixture.sh started for this prefix. With
# VESKARN_STDERR_LOG set, the command's standard error goes to that file, made anew, instead:
# Wine's debug channels write there, for the command and for every process it starts.
set -eu
display_file="$WINEPREFIX.display"
if [ ! -s "$display_file" ]; then
    echo "on-test-display: no test display; run the tests through ctest" >&2
    exit 1
fi
DISPLAY=":$(head -n 1 "$display_file")"
export DISPLAY
if [ -n "${VESKARN_STDERR_LOG:-}" ]; then
    exec "$@" 2>"$VESKARN_STDERR_LOG"
fi
exec "$@"
