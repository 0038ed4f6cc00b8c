# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Ctrl-C to a run in the chroot, in a user's checkout below a folder that Wine's uid cannot
# enter: nothing of it left, and build/ the user's again.
chown -R "$checkout_owner" "$dir"
interrupt "$dir" --chroot && owned_by "$dir" "$checkout_owner"
