#!/bin/sh
# shellcheck disable=SC2034 # test_line and the rest: the places' files
# One newcomer place, as its row in tests/places/registry says: the user it runs as, its fresh
# clone ($dir, the user's $home), its TMPDIR and its tests' command line ($test_line); then its
# file, tests/places/NAME.sh, sourced with set -e, whose status is the place's. Its output goes
# to build/newcomer/NAME.log, and what it made (made, tests/newcomer-lib.sh) is taken away as
# it ends. Prints one line with its result and time; its exit code goes to build/newcomer/NAME.rc
# too. Run by tests/newcomer-test.sh, which makes the users first. Needs root.
# Usage: tests/newcomer-place.sh NAME
set -u
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
. "$top/tests/newcomer-lib.sh"
current_place=$1
[ -f "$places_dir/$1.sh" ] && place_field "$1" name >/dev/null ||
    { echo "newcomer-place: no place $1 with a file and a row; the places: $(place_names | paste -sd' ' -)" >&2; exit 2; }

# place_begin: the row's user, clone, TMPDIR and test line.
place_begin() {
    case $(place_field "$current_place" user) in
    root) user="" home=/root ;;
    sudo) user=$sudo_user home=$(getent passwd "$sudo_user" | cut -d: -f6) ;;
    plain) user=$plain_user home=$(getent passwd "$plain_user" | cut -d: -f6) ;;
    *) echo "newcomer-place: $current_place's user is none of root, sudo and plain"; return 2 ;;
    esac
    case $(place_field "$current_place" tmpdir) in
    caller) ;;
    unset) unset TMPDIR ;;
    root-0755) mkdir -p "$work/tmpdir" && chmod 0755 "$work/tmpdir" && TMPDIR="$work/tmpdir" && export TMPDIR ;;
    noexec) small_disk "$work/noexec.$current_place" 1g noexec && TMPDIR="$work/noexec.$current_place" && export TMPDIR ;;
    /*) TMPDIR=$(place_field "$current_place" tmpdir) && export TMPDIR ;;
    *) echo "newcomer-place: $current_place's tmpdir is none of caller, unset, root-0755, noexec and a path"; return 2 ;;
    esac
    # The run's shared work, which every place's uid writes.
    unset VESKARN_CCACHE_DIR VESKARN_PREFIX_CACHE
    case ,$(place_field "$current_place" shares), in
    *,ccache,*) mkdir -p "$work/shared/ccache" && chmod 0777 "$work/shared/ccache" && VESKARN_CCACHE_DIR="$work/shared/ccache" && export VESKARN_CCACHE_DIR ;;
    esac
    case ,$(place_field "$current_place" shares), in
    *,prefixes,*)
        mkdir -p "$work/shared/prefixes" && chmod 0777 "$work/shared/prefixes" && touch "$work/shared/prefixes/uses" &&
            chmod 0666 "$work/shared/prefixes/uses" && VESKARN_PREFIX_CACHE="$work/shared/prefixes" && export VESKARN_PREFIX_CACHE ;;
    esac
    test_line=tools/test.sh
    case ,$(place_field "$current_place" runs), in
    *,tests,*) ;;
    *,tests-no32,*) test_line="tools/test.sh -E '^win32\\.e2e'" ;;
    *,tests-place,*) test_line="tools/test.sh -E '^win32\\.e2e|^lint\$'" ;;
    *,tests-sandbox,*) test_line="tools/test.sh -E '^win32\\.e2e|^lint\$|^verify_release\$'" ;;
    *,tests-64,*) test_line="tools/test.sh -R '^win64\\.'" ;;
    esac
    dir=$(place_field "$current_place" clone | sed "s|^~|$home|; s|^@work|$work|; s|^@chroot|$chroot|; s|@id|$run_id|g; s|%20| |g")
    [ "$dir" != - ] || { dir=""; return 0; }
    case $(place_field "$current_place" clone) in
    @chroot/*) "$top/tools/in-debian.sh" "$chroot_release" tools/setup.sh ;;
    esac
    clone "$dir" ${user:+"$user"}
}

# The CPU that the place's processes take, counted by the kernel in a cgroup of the place's own
# (cgroup v2, else v1's cpuacct), since Wine's server and the displays detach from the shell
# that started them; containers, which their runtimes put in cgroups of their own, are not
# counted. Nothing where no cgroup can be made.
cpu_group=""
for _g in "/sys/fs/cgroup/veskarn-$run_id-$current_place:cpu.stat" "/sys/fs/cgroup/cpuacct/veskarn-$run_id-$current_place:cpuacct.usage"; do
    [ -e "$(dirname "${_g%:*}")/${_g#*:}" ] && mkdir "${_g%:*}" 2>/dev/null || continue
    echo $$ >"${_g%:*}/cgroup.procs" 2>/dev/null && cpu_group=$_g && break
    rmdir "${_g%:*}" 2>/dev/null
done
# cpu_group_end: sets cpu to the seconds counted (empty without a cgroup), moves this shell out
# and removes the cgroup once the processes that the place's end killed have gone (at most 2 s;
# tests/newcomer-test.sh removes what is left at its end). Not in a subshell, which would stay
# in the cgroup.
cpu_group_end() {
    cpu=""
    [ -n "$cpu_group" ] || return 0
    _dir=${cpu_group%:*}
    case ${cpu_group#*:} in
    cpu.stat) cpu=$(awk '$1 == "usage_usec" { printf "%d", $2 / 1000000 }' "$_dir/cpu.stat") ;;
    *) cpu=$(awk '{ printf "%d", $1 / 1000000000 }' "$_dir/cpuacct.usage") ;;
    esac
    echo $$ >"$(dirname "$_dir")/cgroup.procs" 2>/dev/null || return 0
    _tries=0
    until rmdir "$_dir" 2>/dev/null || [ $_tries -ge 20 ]; do sleep 0.1; _tries=$((_tries + 1)); done
}

start=$(date +%s)
mkdir -p "$logs" "$work"
# Where the run takes two places at once, the cores are busy whatever runs: a container place
# waits for another to end (at most an hour), which costs no time and keeps two images and
# their clones, 5 GB each, off the disk at once. A folder, not flock: a container's processes
# would inherit the lock's descriptor, and Podman's outlive the place.
container_lock="$work/containers.lock"
container_lock() {
    case $(place_field "$current_place" where) in podman | docker) ;; *) return 0 ;; esac
    [ "${VESKARN_PLACES_AT_ONCE:-3}" -le 2 ] || return 0
    _waited=0
    until mkdir "$container_lock" 2>/dev/null; do
        [ $_waited -gt 0 ] || echo "newcomer-place: $current_place waits for $(cat "$container_lock/holder" 2>/dev/null || echo "another container place") to end (at most an hour)"
        [ $_waited -lt 3600 ] || { echo "newcomer-place: the other container place had not ended after an hour; giving up"; return 1; }
        sleep 5
        _waited=$((_waited + 5))
    done
    echo "$current_place" >"$container_lock/holder"
}
# Not "if": a function called as a condition runs with set -e off, whatever it says.
(
    set -e
    container_lock
    place_begin
    # shellcheck disable=SC1090 # one file a place
    . "$places_dir/$current_place.sh"
) >"$logs/$current_place.log" 2>&1
rc=$?
undo_made "$work/made.$current_place"
[ "$(cat "$container_lock/holder" 2>/dev/null)" != "$current_place" ] || rm -rf "$container_lock"
cpu_group_end
took="$(($(date +%s) - start)) s, CPU ${cpu:-?} s (the registry says $(place_field "$current_place" seconds); log: $logs/$current_place.log)"
if [ $rc -eq 0 ]; then
    echo "newcomer-test: $current_place passed in $took"
else
    tail -n 40 "$logs/$current_place.log" | sed "s/^/$current_place: /"
    echo "FAIL $current_place: exit code $rc after $took"
fi
echo $rc >"$logs/$current_place.rc"
# The kept prefixes (1.9 GB) go once every place of the run that copies them has ended; the
# record of their uses stays for the run's end.
if [ -s "$work/prefix-places" ] && [ -d "$work/shared/prefixes" ]; then
    all=1
    while read -r p; do [ -e "$logs/$p.rc" ] || all=0; done <"$work/prefix-places"
    [ $all -eq 0 ] || find "$work/shared/prefixes" -mindepth 1 -maxdepth 1 -type d -exec rm -rf -- {} +
fi
exit $rc
