# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# User namespaces refused to a user, as Ubuntu's AppArmor setting refuses them, and the
# setting itself in a stand-in for /proc/sys/kernel: the tests stop with the line that
# names both ways out; sudo tools/test.sh passes there.
mkdir -p "$work/sysctl"
cp -r /proc/sys/kernel "$work/sysctl/" 2>/dev/null || :
echo 1 >"$work/sysctl/kernel/apparmor_restrict_unprivileged_userns"
rc=0
unshare --mount --propagation private sh -c 'mount --bind "$1" /proc/sys/kernel && shift && "$@"' ubuntu \
    "$work/sysctl/kernel" "$top/tests/container-like.py" --user-namespaces \
    setpriv --reuid "$sudo_user" --regid "$sudo_user" --init-groups env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    sh -c "cd '$home/ubuntu' && tools/test.sh >../refused.log 2>&1; echo \$? >../refused.rc
        sudo tools/test.sh -R '^win64\.'" || rc=$?
cat "$home/refused.log"
[ "$(cat "$home/refused.rc")" = 1 ] || { echo "newcomer-test: tools/test.sh did not stop with exit 1"; return 1; }
grep -q 'kernel.apparmor_restrict_unprivileged_userns=0.*AppArmor profile of its own' "$home/refused.log" ||
    { echo "newcomer-test: the line does not name the sysctl and the AppArmor profile"; return 1; }
[ $rc -eq 0 ] || { echo "newcomer-test: sudo tools/test.sh failed there, exit code $rc"; return 1; }
no_skips "$home/ubuntu" && owned_by "$home/ubuntu" "$sudo_user"
