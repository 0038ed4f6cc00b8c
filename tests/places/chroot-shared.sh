# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# The chroot's folder a plain folder on a shared mount: the tests refuse at once, with the
# line, and the demo patches without a sandbox.
# shellcheck disable=SC2317,SC2329 # called by refused_then_demo
in_shared_chroot() { "$top/tests/in-chroot.sh" --shared "$chroot" "cd '${dir#"$chroot"}' && $1"; }
refused_then_demo "$dir" "$logs/chroot-shared" '.*mount --rbind D D && mount --make-rprivate D' in_shared_chroot
owned_by "$dir" root
