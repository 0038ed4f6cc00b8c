# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As a user under a filter like a container runtime's default one.
contained "$dir" "$user"
