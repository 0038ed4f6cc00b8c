# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A user's checkout, entered as root: build/ is the user's after a run, a failed one too.
chown -R "$checkout_owner" "$dir"
"$top/tests/in-chroot.sh" "$chroot" "cd '${dir#"$chroot"}' && tools/test.sh -R '^win64\.unit\$'"
owned_by "$dir" "$checkout_owner"
if "$top/tests/in-chroot.sh" "$chroot" "cd '${dir#"$chroot"}' && tools/test.sh -R no-such-test"; then
    echo "newcomer-test: a run of no test passed"; return 1
fi
owned_by "$dir" "$checkout_owner"
