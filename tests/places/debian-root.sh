# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A fresh root of the places' Debian release (tools/in-debian.sh) with TMPDIR=/tmp: the tests and the demo.
"$top/tools/in-debian.sh" "$chroot_release" sh -c "TMPDIR=/tmp $test_line && TMPDIR=/tmp tools/demo.sh"
