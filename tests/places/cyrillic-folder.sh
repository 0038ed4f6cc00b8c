# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As root from a folder whose name has Cyrillic letters and a space: the tests, the demo and a
# short benchmark.
(cd "$dir" && sh -c "$test_line" && tools/demo.sh && bench/run.sh 3) && no_mounts "$dir"
