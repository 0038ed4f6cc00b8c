# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# tr_TR.UTF-8, where "i" upper-cases to a dotted capital: root, both commands.
(cd "$dir" && LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 sh -c "$test_line" &&
    LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 tools/demo.sh) && no_skips "$dir" && no_mounts "$dir"
