#!/bin/sh
# Builds the patcher and its tests and runs them all, the Wine ones in the sandbox
# (harness/sandbox.sh); build/ holds the build and the results. Does the whole set-up on a
# fresh Debian machine of roots/releases.sh's releases: run as root, with sudo rights, or as
# any user once the packages are installed. Extra arguments go to ctest.
set -eu
case ${1:-} in
-h | --help)
    sed -n '2,6s/^# //p' "$0"
    cat <<'EOF'

usage: tools/test.sh [CTEST_ARGUMENTS...]
  -R REGEX, -E REGEX   run only the tests whose names match, or leave those out
                       (-R '^win64\.': one Wine lane; -R '^lint$': the lint test)
  -L LABEL             run only the tests with that label (-L lint)
  -N                   list the tests, running none
  -V                   show each test's output
  -j N                 run N tests at once (the script picks the cores' count, at least 4)
every option that ctest takes: ctest --help
EOF
    exit 0 ;;
esac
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
