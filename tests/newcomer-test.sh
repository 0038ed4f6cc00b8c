#!/bin/sh
# tools/test.sh where newcomers start it: the places of tests/places/registry, each on a fresh
# clone of this checkout with what its work tree changed and added, each as its row says (who,
# where, the clone's folder, TMPDIR, what it runs) and its file tests/places/NAME.sh does.
# A file without a row, or a row without a file, stops the run before anything is made. The
# longest places start first, a quarter of the cores' worth at once (two on a small machine),
# and beside them, one at a time, those that mostly wait; each through
# tests/newcomer-place.sh; each one's log stays in build/newcomer/. What the run and its places
# made outside the checkout (users, clones, X servers, daemons, images) is recorded as it is
# made and taken away at the end, Ctrl-C included. Needs root: it makes two users for the run
# and removes them after.
# Usage: tests/newcomer-test.sh [PLACE...]
set -eu
usage="usage: tests/newcomer-test.sh [PLACE...]"
case ${1:-} in
-h | --help) sed -n '2,11s/^# //p' "$0"; printf '\n%s\n' "$usage"; exit 0 ;;
-*) echo "newcomer-test: no such option: $1" >&2; echo "$usage" >&2; exit 2 ;;
esac
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
. "$top/tests/newcomer-lib.sh"
. "$top/tests/verdict.sh"
if problems=$(place_problems "$places_dir"); then
    printf 'newcomer-test: %s\n' "$problems" >&2
    exit 2
fi
places=${*:-$(place_names)}
for p in $places; do
    place_field "$p" name >/dev/null || { echo "newcomer-test: no place $p; the places: $(place_names | paste -sd' ' -)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "newcomer-test: run as root: it makes the users it runs as" >&2; exit 2; }

# shellcheck disable=SC2046,SC2086 # one word a part, one a place
"$top/tools/setup.sh" newcomer $(place_needs $places)
mkdir -p "$logs" "$work"
rm -f "$logs"/*.rc
# The places of this run that copy the kept Wine prefixes (tests/newcomer-place.sh removes those
# once each of them has ended).
for p in $places; do
    case ,$(place_field "$p" shares), in *,prefixes,*) echo "$p" ;; esac
done >"$work/prefix-places"
cleanup() {
    # A second Ctrl-C, or a TERM after it, would leave half of it undone.
    trap '' HUP INT TERM
    # What the places took from the run's shared work (tests/newcomer-place.sh), said before it goes.
    if [ -s "$work/shared/prefixes/uses" ]; then
        echo "newcomer-test: Wine prefixes $(sort "$work/shared/prefixes/uses" | uniq -c | awk '{ printf "%s%s %s times", sep, $2 " " $3, $1; sep = ", " }')"
    fi
    if [ -d "$work/shared/ccache" ] && command -v ccache >/dev/null; then
        echo "newcomer-test: the compiler cache: $(LC_ALL=C ccache -d "$work/shared/ccache" -s 2>/dev/null | awk '/^ *Hits:/ { print $2 " hits of " $4 " compilations" }')"
    fi
    for f in "$work"/made.*; do
        [ "$f" = "$work/made.run" ] || undo_made "$f"
    done
    undo_made "$work/made.run"
    # The places' CPU counters that a process still held as its place ended (an empty one goes).
    for g in /sys/fs/cgroup/veskarn-"$run_id"-* /sys/fs/cgroup/cpuacct/veskarn-"$run_id"-*; do
        [ ! -d "$g" ] || rmdir "$g" 2>/dev/null || echo "newcomer-test: $g still holds a process: $(head -c 200 "$g/cgroup.procs" | tr '\n' ' ')" >&2
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for u in $sudo_user $plain_user; do
    id "$u" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$u"
    made user "$u"
done
echo "$sudo_user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/veskarn-newcomer-"$run_id"
chmod 0440 /etc/sudoers.d/veskarn-newcomer-"$run_id"
made file /etc/sudoers.d/veskarn-newcomer-"$run_id"

# A place waits much of its time (for Wine's boxes, apt, mmdebstrap), and each run is itself
# parallel. The places that mostly wait (place_waits) go one at a time beside the others.
jobs=$(($(nproc) / 4))
[ $jobs -ge 2 ] || jobs=2
VESKARN_PLACES_AT_ONCE=$jobs
export VESKARN_PLACES_AT_ONCE
start=$(date +%s)
set +e
# A command started with & here ignores SIGINT: env gives Ctrl-C back to the lane.
# shellcheck disable=SC2086 # one word a place
place_lane waits $places | env --default-signal=INT,QUIT xargs -r -n 1 "$top/tests/newcomer-place.sh" &
lane=$!
# shellcheck disable=SC2086 # one word a place
place_lane busy $places | xargs -r -P $jobs -n 1 "$top/tests/newcomer-place.sh"
wait $lane
echo "newcomer-test: $(($(date +%s) - start)) s in all, $jobs places at once and, beside them, one of those that mostly wait"
# Each place said its own FAIL line above; a place that left no exit code never ended.
for p in $places; do
    test_case "$p"
    rc=$(cat "$logs/$p.rc" 2>/dev/null)
    case $rc in
    0) ;;
    "") fail "it never ended; its log: $logs/$p.log" ;;
    *) fail "exit code $rc; its log: $logs/$p.log" ;;
    esac
done
verdict
