#!/bin/sh
# tools/in-debian.sh passes on its command's output and exit code, and leaves no mount and no
# process of the root behind: after a command that succeeds, one that fails, one that leaves
# a process running, and one that is interrupted. Then the same of the one way a root is made
# (roots/root.sh): after a root made, one that cannot be, and one interrupted. Needs
# root; uses the root of RELEASE that an earlier run made (it makes one otherwise).
# Usage: in-debian-test.sh RELEASE
set -u
release=$1
. "$(dirname "$0")/../harness/scratch.sh"
. "$(dirname "$0")/verdict.sh"
scratch="" && scratch_dir scratch
log="$scratch/log"
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
in_debian="$top/tools/in-debian.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
codename=$(debian_suite "$release") || debian_unknown in-debian-test "$release"
# The codename that the root's /etc/os-release names: unstable's is testing's.
named=$(debian_column "$codename" named)
root=$(debian_root "$codename")

# Nothing of the root may be mounted here, and no process may have it as its root. A process
# in the sandbox names its root "/" (bwrap moved it there), so it is known by the root folder's
# device and inode, which a bind mount keeps.
# One that is making the root names it on its command line.
leftovers() {
    grep -F " $root" /proc/self/mountinfo | awk '{ print "mount " $5 }'
    id=$(stat -c %d:%i "$root" 2>/dev/null)
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" != $$ ] || continue
        if [ -n "$id" ] && [ "$(stat -L -c %d:%i "$p/root/" 2>/dev/null)" = "$id" ] ||
            tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF -- " $root"; then
            echo "process ${p#/proc/}: $(tr '\0' ' ' 2>/dev/null <"$p/cmdline")"
        fi
    done
}
# found PATTERN: whether leftovers names a process whose command line matches PATTERN within
# 5 s, by the clock: the positive control, which one look through /proc on a loaded machine can
# miss (seen once on two busy cores).
found() {
    deadline=$(($(date +%s) + 5))
    until leftovers | grep -q "^process [0-9]*: .*$1"; do
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.2
    done
}
# The kernel takes a PID namespace down just after its first process: allow it 5 s, by the clock,
# since one look through /proc can itself take a second.
check_clean() {
    deadline=$(($(date +%s) + 5))
    # leftovers' own status is its last test's, not whether it found anything.
    while left=$(leftovers); [ -n "$left" ] && [ "$(date +%s)" -lt $deadline ]; do
        sleep 0.1
    done
    [ -z "$left" ] || fail "left behind 5 s after the end: $left"
}

for code in 0 7; do
    test_case "exit code $code"
    out=$("$in_debian" "$release" sh -c ". /etc/os-release; echo marker-\$VERSION_CODENAME; exit $code" 2>&1)
    rc=$?
    [ $rc -eq $code ] || fail "command exited $code, in-debian.sh $rc: $out"
    printf '%s\n' "$out" | grep -qx "marker-$named" || fail "the command's output is not passed on, or not from Debian $codename: $out"
    check_clean
done

# Each command says that it got to its end, so that a case cannot pass on a command that never ran.
test_case "a process left running"
out=$("$in_debian" "$release" sh -c 'setsid sleep 600 </dev/null >/dev/null 2>&1 &
    sleep 0.2; [ -d /proc/$! ] && echo "left running: $!"' 2>&1)
printf '%s\n' "$out" | grep -q '^left running: [0-9]' || fail "the command did not leave its process running: $out"
check_clean

test_case "mounts seen inside"
out=$("$in_debian" "$release" sh -c 'for m in /proc /sys /dev /dev/pts /dev/shm /tmp; do
    awk -v m=$m "\$5 == m { found = 1 } END { exit !found }" /proc/self/mountinfo && echo "mounted: $m" || echo "not mounted: $m"; done' 2>&1)
! printf '%s\n' "$out" | grep -q '^not mounted' || fail "$out"
[ "$(printf '%s\n' "$out" | grep -c '^mounted: ')" -eq 6 ] || fail "the command did not look at all six mounts: $out"

for signal in INT TERM KILL; do
test_case "interrupted by SIG$signal"
# A shell's background job starts with SIGINT ignored; a user's Ctrl-C finds it not ignored.
env --default-signal=INT "$in_debian" "$release" sh -c 'setsid sleep 600 </dev/null >/dev/null 2>&1 &
    echo running; exec sleep 600' >"$log" 2>&1 &
pid=$!
tries=0
until grep -qx running "$log"; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then fail "the command did not start within 60 s: $(cat "$log")"; break; fi
    sleep 0.1
done
# The positive control: while the command runs, its processes are found.
found "sleep 600" || fail "the running command's processes are not found within 5 s: $(leftovers | head -n 5 | tr '\n' '/')"
kill -$signal $pid
wait $pid 2>/dev/null
rc=$?
case $signal in INT) want=130 ;; TERM) want=143 ;; KILL) want=137 ;; esac
[ "$rc" -eq "$want" ] || fail "exit code $rc, not $want"
check_clean
done

# The roots that roots/root.sh makes, in this scratch folder.
source_line=$(debian_source "$(debian_mirror)" "$codename")
# mmdebstrap's temporary files in the scratch folder: the SIGKILL case leaves its gpg home.
mkdir "$scratch/tmp"
maker='. "$1" && . "$2" && shift 2 && TMPDIR="$0" make_debian_root "$@"'
make_root() { sh -c "$maker" "$scratch/tmp" "$top/roots/releases.sh" "$top/roots/root.sh" "$@"; }

test_case "a root made"
root="$scratch/made"
out=$(make_root minbase "" "$codename" "$root" "$source_line" 2>&1) || fail "exit code $?: $out"
[ -s "$root/etc/os-release" ] || fail "no $root/etc/os-release"
check_clean
rm -rf "$root"

test_case "a root that cannot be made"
root="$scratch/unmade"
make_root minbase veskarn-no-such-package "$codename" "$root" "$source_line" >"$log" 2>&1 &&
    fail "exit code 0 with a package that does not exist"
check_clean

# fetched ROOT: the packages that mmdebstrap has fetched whole into ROOT (apt keeps one being
# fetched in partial/ until it is complete).
fetched() { find "$1/var/cache/apt/archives" -maxdepth 1 -name '*.deb' 2>/dev/null | grep -c . || :; }

# Interrupted once its packages are fetched and go in, where mmdebstrap's maintainer scripts run
# under mounts of its own: by Ctrl-C (SIGINT to the process group, as a terminal sends it), and
# by SIGKILL to the caller alone, which can clean nothing up. Nothing may be left 5 s later.
for signal in INT KILL; do
    test_case "making a root, interrupted by SIG$signal"
    root="$scratch/interrupted-$signal"
    setsid env --default-signal=INT sh -c "$maker" "$scratch/tmp" "$top/roots/releases.sh" "$top/roots/root.sh" \
        minbase "" "$codename" "$root" "$source_line" >"$log" 2>&1 &
    pid=$!
    tries=0
    until [ "$(fetched "$root")" -gt 0 ]; do
        tries=$((tries + 1))
        if [ $tries -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then
            fail "mmdebstrap fetched no package (in 120 s, or before it ended), so nothing would be interrupted: $(tail -n 5 "$log")"
            break
        fi
        sleep 0.1
    done
    echo "in-debian-test: interrupted once mmdebstrap had fetched $(fetched "$root") packages"
    found mmdebstrap || fail "the running mmdebstrap is not found within 5 s"
    if [ $signal = INT ]; then kill -INT -$pid; else kill -KILL $pid; fi
    check_clean
    # What check_clean found is killed, so that the wait ends.
    leftovers | sed -n 's/^process \([0-9]*\):.*/\1/p' | xargs -r kill -KILL 2>/dev/null
    wait $pid 2>/dev/null
done

verdict
