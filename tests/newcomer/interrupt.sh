# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: bounded waits, and Ctrl-C on a run: its processes found,
# reached and left with nothing.

# within SECONDS WHAT COMMAND...: waits, polling every 0.1 s, at most SECONDS for COMMAND to
# succeed; fails, saying "no WHAT within SECONDS s", when it does not.
within() {
    _limit=$(($1 * 10)) _what=$2 _waited=0
    shift 2
    until "$@"; do
        _waited=$((_waited + 1))
        [ $_waited -lt $_limit ] || { echo "newcomer-test: no $_what within $((_limit / 10)) s"; return 1; }
        sleep 0.1
    done
}

# run_processes DIR: the processes of a run in DIR, known by the HOME the sandbox gives them all.
run_processes() {
    grep -lsz "^HOME=$1/build/home\$" /proc/[0-9]*/environ | cut -d/ -f3 | while read -r _p; do
        echo "$_p $(tr '\0' ' ' 2>/dev/null <"/proc/$_p/cmdline")"
    done
}
# run_reaches SEEN PATTERN: waits at most 300 s for a process of the run in SEEN (run_processes)
# whose command matches PATTERN; fails, ending the run's processes, when none comes.
run_reaches() {
    _tries=0
    until run_processes "$1" | grep -q "$2"; do
        _tries=$((_tries + 1))
        if [ $_tries -gt 600 ]; then
            echo "newcomer-test: no $2 of the run in $1 within 300 s"
            run_processes "$1" | cut -d' ' -f1 | xargs -r kill -KILL
            return 1
        fi
        sleep 0.5
    done
}
# sigint_leaves_nothing LEADER DIR SEEN: SIGINT to LEADER's process group, as a terminal sends
# it; within 15 s no process of the run in SEEN may be left, and no mount of DIR.
sigint_leaves_nothing() {
    echo "newcomer-test: $(run_processes "$3" | wc -l) processes of the run before SIGINT"
    kill -INT -"$1"
    _tries=0
    while [ -n "$(run_processes "$3")" ] || ! no_mounts "$2" >/dev/null; do
        _tries=$((_tries + 1))
        if [ $_tries -gt 150 ]; then
            echo "newcomer-test: 15 s after SIGINT, left:"
            run_processes "$3"
            no_mounts "$2"
            run_processes "$3" | cut -d' ' -f1 | xargs -r kill -KILL
            return 1
        fi
        sleep 0.1
    done
    echo "newcomer-test: nothing of the run left $((_tries / 10)).$((_tries % 10)) s after SIGINT"
}
# interrupt DIR [USER | --chroot]: tools/test.sh in DIR, in a session of its own, sent SIGINT
# to its process group as a terminal sends it, once Wine runs; within 15 s no process of the
# run and no mount may be left. With --chroot, DIR lies in the chroot, and the run's processes
# name their folders as seen from inside it.
interrupt() {
    _seen=$1
    _in_chroot=""
    if [ "${2:-}" = --chroot ]; then
        _seen=${1#"$chroot"}
        setsid env --default-signal=INT "$top/tests/in-chroot.sh" "$chroot" "cd '$_seen' && exec tools/test.sh" &
        _in_chroot=$!
    elif [ -n "${2:-}" ]; then
        as "$2" sh -c "cd '$1' && exec setsid env --default-signal=INT tools/test.sh" &
    else
        (cd "$1" && exec setsid env --default-signal=INT tools/test.sh) &
    fi
    run_reaches "$_seen" wineserver || return 1
    # The session's leader: tools/test.sh itself, in DIR, outside the sandbox; in a chroot,
    # in-chroot.sh, which went on as the session's first process.
    _leader=$_in_chroot
    for _p in $(pgrep -f tools/test.sh); do
        if [ "$(readlink "/proc/$_p/cwd")" = "$1" ] && [ "$(ps -o sid= -p "$_p" | tr -d ' ')" = "$_p" ]; then
            _leader=$_p
        fi
    done
    [ -n "$_leader" ] || { echo "newcomer-test: cannot find the session of the run in $1"; return 1; }
    sigint_leaves_nothing "$_leader" "$1" "$_seen" || return 1
    if [ -n "$_in_chroot" ]; then
        # Outside the chroot, in-chroot.sh watched for the run's mounts: 99 when it saw one.
        _rc=0
        wait "$_in_chroot" || _rc=$?
        [ $_rc -ne 99 ] || { echo "newcomer-test: the run's mounts showed outside the chroot"; return 1; }
    fi
    wait || :
}
