# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As root from a folder whose name has Cyrillic letters and a space: the tests, the demo and one
# round of the benchmark, which proves only that it runs there. Each step's Wine prefixes go once
# it has passed: no later step reads them.
(cd "$dir" && sh -c "$test_line" && rm -rf build/wine-win* && tools/demo.sh && rm -rf build/demo/wineprefix &&
    bench/run.sh 1) && no_mounts "$dir"
