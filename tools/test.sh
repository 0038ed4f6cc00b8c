#!/bin/sh
# Builds the patcher and its tests and runs them all, the Wine ones in the sandbox
# (harness/sandbox.sh); build/ holds the build and the results. Does the whole set-up on a
# fresh Debian 12, 13 or unstable machine: run as root, with sudo rights, or as any user once the
# packages are installed. Extra arguments go to ctest.
set -eu
# The tests run on displays of their own (harness/wine-session.sh), never on the caller's: a
# desktop's DISPLAY would only have the sandbox bind its socket folder over theirs.
unset DISPLAY XAUTHORITY
sandbox_need=full
. "$(dirname "$0")/../harness/prelude.sh"
enter_sandbox "$@"

cmake --preset mingw
cmake --build --preset mingw -j "$(nproc)"
# The end-to-end tests mostly wait for Wine and the boxes: more at once than cores, on a small machine.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
status=0
ctest --preset mingw -j "$jobs" "$@" || status=$?
. harness/wine-parts.sh
wine_lanes_note
exit $status
