#!/bin/sh
# .ci/beside on a fixture table of three releases, with stand-ins for what it runs in each
# root (tools/in-debian.sh, tests/cross-release-test.sh): a root whose tests fail is a failed
# case, naming its exit code and its log, and the roots after it still run, each step that its
# ci column names; the exit code is 1 then, and 0 when every root passes. A root that the run
# made goes at its end, unless its row says keep; one cached before the run stays. With
# --once-ended, the roots wait for the places named, and none runs when the places' run ends
# without one.
# Usage: ci-beside-test.sh SOURCE_DIR BUILD_DIR
set -u
src=$(CDPATH='' cd "$1" && pwd)
. "$src/harness/scratch.sh"
. "$src/tests/verdict.sh"
# Beside the build, not in TMPDIR: the stand-ins run from it.
copy="" && scratch_dir copy "$2"
mkdir -p "$copy/.ci" "$copy/roots" "$copy/tests" "$copy/tools"
cp "$src/.ci/beside" "$src/.ci/once-ended.sh" "$copy/.ci/" && cp "$src/tests/verdict.sh" "$copy/tests/" ||
    give_up "cannot copy .ci/beside"
# The table's readers as they are, on rows of the test's own.
awk 'BEGIN { fixture = "90  alpha    stable   alpha    check -   ok   test\n91  beta     stable   beta     check -   ok   test,cross,keep\nsid sid      unstable gamma    skip  -   warn test,cross" }
    /^debian_releases="/ { print "debian_releases=\"" fixture "\""; skip = 1 }
    skip { if (/"$/) skip = 0; next }
    { print }' "$src/roots/releases.sh" >"$copy/roots/releases.sh"
# stand_in PATH [FAILS]: a script that records its name and arguments in $copy/ran and, with
# FAILS, fails with exit code 8 for the release that $copy/failing names, except in its set-up.
stand_in() {
    _name=$(basename "$1")
    {
        echo '#!/bin/sh'
        echo "echo \"$_name \$*\" >>\"$copy/ran\""
        [ -z "${2:-}" ] ||
            echo "if [ \"\$1\" = \"\$(cat \"$copy/failing\")\" ] && [ \"\${2:-}\" != tools/setup.sh ]; then echo '10% tests passed, 26 tests failed out of 29'; exit 8; fi"
        echo "echo '100% tests passed, 0 tests failed out of 29'"
    } >"$1.new" && mv "$1.new" "$1" && chmod +x "$1"
}
stand_in "$copy/tools/in-debian.sh" fails
stand_in "$copy/tests/cross-release-test.sh"
# The cached roots are the machine's: their tidying is a stand-in's too.
# Which were cached before the run, the file cached says, one codename a line.
cat >"$copy/roots/root.sh" <<EOF
debian_roots_tidy() { echo "tidy \$1" >>"$copy/ran"; }
debian_root_remove() { echo "remove \$1" >>"$copy/ran"; }
debian_root_cached() { grep -qx "\$1" "$copy/cached"; }
EOF
echo alpha >"$copy/cached"

test_case "a root that fails, between two that pass"
echo 91 >"$copy/failing"
: >"$copy/ran"
rc=0
out=$("$copy/.ci/beside" 90 91 sid 2>&1) || rc=$?
[ $rc -eq 1 ] || fail "exit code $rc, not 1: $out"
printf '%s\n' "$out" | grep -qx "FAIL Debian 91, tools/test.sh: exit code 8; its end: .*; all of it: build/ci/debian-91.log" ||
    fail "no FAIL line names root 91, its exit code and its log: $out"
[ "$(printf '%s\n' "$out" | grep -c '^FAIL')" -eq 1 ] || fail "not one FAIL line: $out"
printf '%s\n' "$out" | grep -qx '4 passed, 1 failed' || fail "not 4 passed, 1 failed: $out"
want="in-debian.sh 90 tools/setup.sh
tidy alpha
in-debian.sh 90 tools/test.sh
tidy alpha
in-debian.sh 91 tools/setup.sh
tidy beta
in-debian.sh 91 tools/test.sh
tidy beta
cross-release-test.sh 91
tidy beta
in-debian.sh sid tools/setup.sh
tidy sid
in-debian.sh sid tools/test.sh
tidy sid
cross-release-test.sh sid
remove sid"
[ "$(cat "$copy/ran")" = "$want" ] || fail "the steps run were not each root's, in order: $(paste -sd';' - <"$copy/ran")"
for release in 90 91 sid; do
    [ -s "$copy/build/ci/debian-$release.log" ] || fail "no log of root $release"
done

test_case "every root passes"
echo none >"$copy/failing"
rc=0
out=$("$copy/.ci/beside" 90 91 sid 2>&1) || rc=$?
[ $rc -eq 0 ] || fail "exit code $rc, not 0: $out"
printf '%s\n' "$out" | grep -qx '5 passed, 0 failed' || fail "not 5 passed, 0 failed: $out"

# --once-ended: the roots wait for the places named to leave their exit codes, and end, saying
# so, when the places' run ends without one.
rcs="$copy/rcs"
mkdir -p "$rcs"
test_case "the roots after a place that ends"
: >"$copy/ran"
(sleep 2 && echo 0 >"$rcs/first.rc") &
out=$("$copy/.ci/beside" --once-ended "$rcs" first -- 90 2>&1) || fail "exit code $?: $out"
wait
printf '%s\n' "$out" | grep -qx 'beside: they ended, [1-9][0-9]* s in' || fail "it did not wait for the place: $out"
[ "$(head -n 1 "$copy/ran")" = "in-debian.sh 90 tools/setup.sh" ] || fail "the root did not run after it: $(paste -sd';' - <"$copy/ran")"

test_case "the roots after a place that never ends"
: >"$copy/ran"
: >"$rcs/.all-ended"
rc=0
out=$("$copy/.ci/beside" --once-ended "$rcs" first never -- 90 2>&1) || rc=$?
[ $rc -eq 1 ] || fail "exit code $rc, not 1: $out"
printf '%s\n' "$out" | grep -qx "beside: the places' run ended, and never left no exit code in $rcs" || fail "no line names the place: $out"
[ ! -s "$copy/ran" ] || fail "a root ran: $(paste -sd';' - <"$copy/ran")"

test_case "--once-ended without its --"
rc=0
out=$("$copy/.ci/beside" --once-ended "$rcs" first 90 2>&1) || rc=$?
[ $rc -eq 2 ] && printf '%s\n' "$out" | grep -q '^usage: .ci/beside' || fail "exit code $rc, not 2 with the usage: $out"
verdict
