# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Ctrl-C to a run as a user: nothing of it left 15 s later.
interrupt "$dir" "$user"
