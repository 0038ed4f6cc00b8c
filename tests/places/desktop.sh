# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A user at a desktop's terminal, DISPLAY naming a running X server: the tests on
# their own displays; the demo's real box on that display, OK pressed there; and with
# no display, the box's text printed plain at the terminal.
x_server || return 1
# The 64-bit lane, the one that shows boxes: the whole suite as a user is russian-desktop's.
at_terminal "$plain_user" "$logs/desktop.test.log" "cd desktop && DISPLAY=:$x_display tools/test.sh -R '^win64\.'" ||
    { cat "$logs/desktop.test.log"; echo "newcomer-test: tools/test.sh failed at a terminal with DISPLAY=:$x_display"; return 1; }
no_skips "$home/desktop" || return 1
at_terminal "$plain_user" "$logs/desktop.demo.log" "cd desktop && DISPLAY=:$x_display tools/demo.sh --fresh" &
demo=$!
tries=0
until box=$(DISPLAY=:$x_display LANG=C.UTF-8 xdotool search --name '^Все отлично!$' 2>/dev/null | head -n 1) && [ -n "$box" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ]; then
        kill $demo
        cat "$logs/desktop.demo.log"
        echo "newcomer-test: no box «Все отлично!» on :$x_display within 300 s"
        return 1
    fi
    sleep 1
done
DISPLAY=:$x_display xdotool windowfocus --sync "$box" key Return
rc=0
wait $demo || rc=$?
cat "$logs/desktop.demo.log"
[ $rc -eq 0 ] && grep -q '^exit code: 0' "$logs/desktop.demo.log" ||
    { echo "newcomer-test: the demo on :$x_display ended with exit code $rc after OK"; return 1; }
plain_at_terminal "$logs/desktop.demo.log" || return 1
at_terminal "$plain_user" "$logs/desktop.headless.log" "cd desktop && tools/demo.sh --fresh" ||
    { cat "$logs/desktop.headless.log"; echo "newcomer-test: the demo failed at a terminal with no display"; return 1; }
cat "$logs/desktop.headless.log"
grep -q '^message box: \[no icon\] Все отлично!' "$logs/desktop.headless.log" ||
    { echo "newcomer-test: the box's text is not printed as plain UTF-8"; return 1; }
plain_at_terminal "$logs/desktop.headless.log" && owned_by "$home/desktop" "$plain_user" && no_mounts "$home/desktop"
