# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As root from a clone in /root, TMPDIR a root-owned 0755 folder that Wine's uid cannot write.
(cd "$dir" && sh -c "$test_line") && owned_by "$dir/build" root && no_mounts "$dir" && no_mounts "$TMPDIR"
