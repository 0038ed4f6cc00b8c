# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Two runs of one checkout at once, as two terminals or an editor's test button start them:
# while the demo runs, the tests stop at once with one line naming it; the demo goes on and
# patches, and the next run passes with nothing deleted by hand.
as "$user" sh -c "cd '$dir' && tools/demo.sh" >"$logs/two-runs.first.log" 2>&1 </dev/null &
first=$!
made pid "$first"
within 60 "lock on build/ taken by the demo" test -s "$dir/build/.run-owner" || { cat "$logs/two-runs.first.log"; return 1; }
start=$(date +%s)
rc=0
as "$user" sh -c "cd '$dir' && $test_line" >"$logs/two-runs.second.log" 2>&1 </dev/null || rc=$?
cat "$logs/two-runs.second.log"
[ $rc -eq 1 ] || { echo "newcomer-test: the second run gave exit code $rc, not 1"; return 1; }
grep -q "^test.sh: another run of this checkout is using $dir/build (pid [0-9]*, tools/demo.sh, since " "$logs/two-runs.second.log" ||
    { echo "newcomer-test: no line names the run that holds build/"; return 1; }
[ $(($(date +%s) - start)) -lt 15 ] || { echo "newcomer-test: the second run took 15 s or more to stop"; return 1; }
rc=0
wait "$first" || rc=$?
cat "$logs/two-runs.first.log"
[ $rc -eq 0 ] && grep -q 'Все отлично!' "$logs/two-runs.first.log" ||
    { echo "newcomer-test: the first run, exit code $rc, did not patch beside the second"; return 1; }
as "$user" sh -c "cd '$dir' && tools/demo.sh" >"$logs/two-runs.next.log" 2>&1 </dev/null ||
    { cat "$logs/two-runs.next.log"; echo "newcomer-test: the next run failed"; return 1; }
owned_by "$dir" "$user" && no_mounts "$dir"
