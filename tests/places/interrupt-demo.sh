# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# The demo where no sandbox can be had (root under the container-like filter: Wine as
# its uid, no PID namespace), Ctrl-C once Wine's services run: nothing of it may be left.
(cd "$dir" && exec setsid env --default-signal=INT tests/container-like.py tools/demo.sh) >"$logs/interrupt-demo.demo.log" 2>&1 &
run_reaches "$dir" 'services\.exe' || { cat "$logs/interrupt-demo.demo.log"; return 1; }
# The session that setsid made, as a terminal's Ctrl-C reaches it (Xvfb has one of its own).
sigint_leaves_nothing "$(ps -o sid= -p "$(run_processes "$dir" | grep -m 1 'tools/demo\.sh' | cut -d' ' -f1)" | tr -d ' ')" \
    "$dir" "$dir" || return 1
wait || :
