# shellcheck shell=sh
# Sourced by .ci/after and .ci/beside, which .ci/run starts beside the newcomer places: their
# --once-ended DIR PLACE... -- and the wait it asks for.

# once_ended_args ARG...: reads a leading "--once-ended DIR PLACE... --" of the arguments into
# once_dir and once_places, and sets once_shift to how many words it took (0 without one); 1
# when the words after it have not that shape.
once_ended_args() {
    once_dir="" once_places="" once_shift=0
    [ "${1:-}" = --once-ended ] || return 0
    [ $# -ge 2 ] || return 1
    once_dir=$2
    shift 2
    once_shift=2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do once_places="$once_places $1"; shift; once_shift=$((once_shift + 1)); done
    [ "${1:-}" = -- ] || return 1
    once_shift=$((once_shift + 1))
}

# once_ended NAME WHAT: waits, at most an hour, until each of once_places has left its exit code
# in once_dir/PLACE.rc (tests/newcomer-place.sh), saying what it waits for (WHAT); once_dir's
# .all-ended (.ci/run's word that the places' run has ended) with one missing ends the wait, 1.
once_ended() {
    [ -n "$once_places" ] || return 0
    echo "$1: waiting, at most an hour, for $2 to end:$once_places"
    _waited=0
    for _place in $once_places; do
        until [ -e "$once_dir/$_place.rc" ]; do
            [ ! -e "$once_dir/.all-ended" ] || { echo "$1: the places' run ended, and $_place left no exit code in $once_dir" >&2; return 1; }
            [ $_waited -lt 3600 ] || { echo "$1: $_place had not ended after an hour; giving up" >&2; return 1; }
            sleep 5
            _waited=$((_waited + 5))
        done
    done
    echo "$1: they ended, $_waited s in"
}
