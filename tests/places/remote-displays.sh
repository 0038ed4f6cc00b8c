# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# ssh -X: DISPLAY names a display over TCP. Then, on the same clone, WSLg: DISPLAY=:0,
# and /tmp/.X11-unix read-only, in a mount namespace of this place's own.
x_server -listen tcp -nolisten unix || return 1
as "$plain_user" sh -c "cd wslg && DISPLAY=localhost:$x_display.0 tools/test.sh -R '^win64\.'" &&
    no_skips "$home/wslg" || { echo "newcomer-test: tools/test.sh failed with DISPLAY=localhost:$x_display.0"; return 1; }
mkdir -p "$work/wslg-x11"
unshare --mount --propagation private sh -c 'mkdir -p /tmp/.X11-unix &&
    mount --bind "$1" /tmp/.X11-unix && mount -o remount,bind,ro /tmp/.X11-unix && shift && "$@"' wslg "$work/wslg-x11" \
    setpriv --reuid "$plain_user" --regid "$plain_user" --init-groups env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    DISPLAY=:0 sh -c "cd '$home/wslg' && ! touch /tmp/.X11-unix/probe 2>/dev/null && tools/test.sh -R '^win64\.'" &&
    no_skips "$home/wslg" && owned_by "$home/wslg" "$plain_user"
