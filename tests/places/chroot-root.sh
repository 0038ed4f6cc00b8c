# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# As root in a chroot of the places' Debian root, where no user namespace can be made: every
# test, nothing skipped, and the demo (the tests' Wine prefixes gone first: it makes its own).
"$top/tests/in-chroot.sh" "$chroot" "cd '${dir#"$chroot"}' && $test_line && rm -rf build/wine-win* && tools/demo.sh" &&
    no_skips "$dir" && owned_by "$dir" root
