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
  -j N                 run N tests at once (the script picks the cores' count, at least 6)
every option that ctest takes: ctest --help
EOF
    exit 0 ;;
esac
# ctest_options: each option that ctest takes, a line each, "NAME" or "NAME VALUE" when it takes
# a value, read from ctest --help.
ctest_options() {
    LC_ALL=C ctest --help | awk '/^  -/ {
        sub(/^  /, ""); sub(/  +=.*/, ""); sub(/ = .*/, "")
        n = split($0, items, /, ?/)
        for (i = 1; i <= n; i++) { w = items[i]; v = (w ~ /[ =]</); sub(/[ =<\[].*/, "", w); if (w ~ /^-/) print w (v ? " VALUE" : "") }
    }'
}
# An argument that ctest does not take is refused before anything is built, in the sandbox too,
# where a test may run this script. Where ctest's help cannot be read as this expects, ctest
# itself judges them.
known=""
! command -v ctest >/dev/null || known=$(ctest_options)
if [ -n "$known" ]; then
    skip=0
    for arg in "$@"; do
        if [ $skip -eq 1 ]; then skip=0; continue; fi
        case $arg in
        -*) ;;
        *) continue ;;
        esac
        name=${arg%%=*}
        line=$(printf '%s\n' "$known" | awk -v n="$name" '$1 == n { print; exit }')
        if [ -z "$line" ]; then
            # -R^lint$ and -j8: a short option with its value joined to it
            line=$(printf '%s\n' "$known" | awk -v a="$arg" '$2 == "VALUE" && length($1) == 2 && index(a, $1) == 1 && length(a) > 2 { print; exit }')
            [ -n "$line" ] || {
                echo "test: ctest takes no option $arg (ctest --help)" >&2
                echo "usage: tools/test.sh [CTEST_ARGUMENTS...] (tools/test.sh --help)" >&2
                exit 2
            }
            continue
        fi
        case $line in *" VALUE") [ "$name" != "$arg" ] || skip=1 ;; esac
    done
fi
# The tests run on displays of their own (harness/wine-session.sh), never on the caller's: a
# desktop's DISPLAY would only have the sandbox bind its socket folder over theirs.
unset DISPLAY XAUTHORITY
sandbox_need=full
. "$(dirname "$0")/../harness/prelude.sh"
. harness/wine-parts.sh
# Once, outside the sandbox: the path, the lock, and room for the build and what the tests
# leave, about 500 MB with the end-to-end parts' copies of the prefixes, and each lane's prefix
# yet to be made.
if [ "${VESKARN_SANDBOX:-}" != 1 ]; then
    buildable_path
    lock_build
    need=500
    whole_prefix build/wine-win64 || need=$((need + 1300))
    wine_is_wow64_build || whole_prefix build/wine-win32 || need=$((need + 650))
    room_for "$need" "the build and the tests' Wine prefixes"
fi
enter_sandbox "$@"

configure_mingw
cmake --build --preset mingw -j "$(nproc)"
# The end-to-end tests mostly wait for Wine and the boxes: more at once than cores, on a small machine.
jobs=$(nproc)
[ "$jobs" -ge 6 ] || jobs=6
status=0
ctest --preset mingw -j "$jobs" "$@" || status=$?
wine_lanes_note
[ "$status" -eq 0 ] || ! disk_full build ||
    echo "test: the file system of $top/build is full ($(disk_free build | cut -d' ' -f1) MB free), which the failures above may come from; make room and run again" >&2
exit $status
