# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: a desktop's parts: an X server, and a terminal of a user's
# own.

# x_server [ARG...]: an X server as a desktop has one, Xvfb with those arguments; sets x_display
# to its number. It is stopped when the place ends.
x_server() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 "$@" 3>"$work/x-display.$current_place" >/dev/null 2>&1 &
    made pid $!
    _tries=0
    until x_display=$(cat "$work/x-display.$current_place" 2>/dev/null) && [ -n "$x_display" ]; do
        _tries=$((_tries + 1))
        [ $_tries -lt 100 ] || { echo "newcomer-test: Xvfb gave no display within 10 s"; return 1; }
        sleep 0.1
    done
}

# at_terminal USER LOG LINE: LINE, for sh, in USER's home, at a terminal of its own (a pty, as a
# desktop's terminal is), what it printed kept in LOG (by way of the user's home); its exit code.
at_terminal() {
    _typescript="$(getent passwd "$1" | cut -d: -f6)/$(basename "$2")"
    _rc=0
    as "$1" script -qec "$3" "$_typescript" </dev/null >/dev/null 2>&1 || _rc=$?
    cp "$_typescript" "$2" 2>/dev/null || :
    return $_rc
}

# plain_at_terminal LOG: what LOG holds reads as plain UTF-8: no control sequence, no Cyrillic
# encoded twice.
plain_at_terminal() {
    ! grep -q "$(printf '\033')" "$1" || { echo "newcomer-test: control sequences in what $1 holds:"; od -c "$1" | head -n 5; return 1; }
    ! grep -q 'Ð' "$1" || { echo "newcomer-test: UTF-8 encoded twice in $1"; return 1; }
}
