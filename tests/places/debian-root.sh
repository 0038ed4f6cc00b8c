# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A fresh root of the places' Debian release (tools/in-debian.sh) with TMPDIR=/tmp: the tests and
# the demo (the tests' Wine prefixes gone first: it makes its own). Once they passed, the root
# is tidied (roots/root.sh): the places after it in that root, and the run's other work, need
# none of the clone's Wine prefixes.
"$top/tools/in-debian.sh" "$chroot_release" sh -c "TMPDIR=/tmp $test_line && rm -rf build/wine-win* && TMPDIR=/tmp tools/demo.sh" &&
    debian_roots_tidy "$(debian_suite "$chroot_release")"
