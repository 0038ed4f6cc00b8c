# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# sudo from a home closed to others, as that user: in one of mode 0700 (Debian 12's adduser),
# sudo tools/test.sh and sudo tools/demo.sh; in one of 0750 (Ubuntu's), the demo, which builds
# and runs Wine in the same sandbox. The clone stays the user's.
for mode in 0700 0750; do
    line="sudo tools/demo.sh --fresh"
    [ $mode != 0700 ] || line="sudo $test_line && $line"
    chmod $mode "$home"
    rc=0
    as "$user" sh -c "cd '$dir' && $line" && owned_by "$dir" "$user" && no_mounts "$dir" || rc=$?
    chmod 0755 "$home"
    [ $rc -eq 0 ] || { echo "newcomer-test: sudo from a home of mode $mode failed"; return 1; }
done
no_skips "$dir"
