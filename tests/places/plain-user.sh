# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A user without sudo rights, from its home.
as "$user" sh -c "cd '$dir' && $test_line" && owned_by "$dir" "$user" && no_mounts "$dir"
