# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A hardened host's TMPDIR, mounted noexec: the tests copy and run nothing from it.
(cd "$dir" && sh -c "$test_line") && no_skips "$dir" && no_mounts "$dir"
