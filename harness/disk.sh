# shellcheck shell=sh
# Sourced by what checks the room that a run has (harness/prelude.sh, harness/wine-session.sh).

# disk_free PATH: "MB MOUNT": the megabytes free on the file system of PATH, and where it is
# mounted.
disk_free() { LC_ALL=C df -Pm "$1" 2>/dev/null | awk 'NR == 2 { print $4, $6 }'; }

# disk_full PATH: whether the file system of PATH has under 64 MB left, what a write that fails
# for space leaves.
disk_full() {
    _free=$(disk_free "$1")
    [ -n "$_free" ] && [ "${_free%% *}" -lt 64 ]
}
