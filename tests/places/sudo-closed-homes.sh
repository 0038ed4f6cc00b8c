# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# sudo from a home closed to others (Debian 12's adduser makes homes 0700, Ubuntu's 0750):
# sudo tools/test.sh and sudo tools/demo.sh there, as that user; the clone stays the user's.
for mode in 0700 0750; do
    chmod $mode "$home"
    rc=0
    as "$user" sh -c "cd '$dir' && sudo $test_line && sudo tools/demo.sh --fresh" &&
        no_skips "$dir" && owned_by "$dir" "$user" && no_mounts "$dir" || rc=$?
    chmod 0755 "$home"
    [ $rc -eq 0 ] || { echo "newcomer-test: sudo from a home of mode $mode failed"; return 1; }
done
