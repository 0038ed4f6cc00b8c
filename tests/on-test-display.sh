#!/bin/sh
# Runs a command on the display that wine-fixture.sh started for this prefix.
set -eu
display_file="$WINEPREFIX.display"
if [ ! -s "$display_file" ]; then
    echo "on-test-display: no test display; run the tests through ctest" >&2
    exit 1
fi
DISPLAY=":$(head -n 1 "$display_file")"
export DISPLAY
exec "$@"
