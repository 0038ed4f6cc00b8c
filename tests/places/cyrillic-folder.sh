# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As root from a folder whose name has Cyrillic letters and a space: the tests, the demo and one
# round of the benchmark, which proves only that it runs there.
(cd "$dir" && sh -c "$test_line" && tools/demo.sh && bench/run.sh 1) && no_mounts "$dir"
