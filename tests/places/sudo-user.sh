# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Sudo rights change nothing once the packages are in: the plain users' places run the
# suite; this one the demo and the 64-bit lane, which the sandbox runs Wine for.
as "$user" sh -c "cd '$dir' && tools/demo.sh && $test_line" && owned_by "$dir" "$user" && no_mounts "$dir"
