# shellcheck shell=sh disable=SC2154 # top, sandbox_uid and the rest come from harness/sandbox.sh
# Sourced by harness/sandbox.sh for sandbox_kind=rootns, root refused a user namespace (a
# chroot, a container with CAP_SYS_ADMIN): unshare's mount and PID namespaces and setpriv to
# Wine's real uid, with build/ handed to it for the run and back to its owner after it.

# sandbox_run COMMAND...: COMMAND in the sandbox; its exit code.
sandbox_run() { handed_to "$sandbox_uid:$sandbox_uid" in_rootns "$@"; }

# in_rootns COMMAND...: unshare's mount and PID namespaces; inside, as root, rootns_inside
# makes the mounts and runs COMMAND as sandbox_uid.
in_rootns() {
    env sandbox_tmpdir="${sandbox_tmpdir:-}" unshare --mount --pid --fork --kill-child --propagation unchanged \
        sh -c 'top=$1 && . "$top/harness/sandbox.sh" && . "$top/harness/sandbox/rootns.sh" && shift && rootns_inside "$@"' sandbox "$top" "$@"
}

# Run by in_rootns as root, the first process of the new PID namespace.
rootns_inside() {
    set -eu
    _failed() { echo "sandbox: cannot $1 as root without a user namespace; see docs/testing.md for the places that allow a sandbox" >&2; exit 1; }
    # Nothing mounted here may show outside (sandbox_place saw that this can be done).
    mount --make-rprivate / || _failed "make the mounts private"
    mount -t proc proc /proc || _failed "mount a /proc for the PID namespace"
    # What the covers below may hide is kept open, and bound again in its place.
    exec 7<"$top"
    [ -z "${sandbox_tmpdir:-}" ] || exec 8<"$sandbox_tmpdir"
    _x11=""
    if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then exec 9</tmp/.X11-unix; _x11=1; fi
    # A parent that sandbox_uid cannot enter (/root, say) is covered by an empty folder that it can;
    # which ones, the real tree tells, before the private /tmp hides what lies in /tmp.
    _covers=$(for _dir in "$top" ${sandbox_tmpdir:+"$sandbox_tmpdir"}; do
        if blocked_parent "$_dir"; then echo; fi
    done)
    mount -t tmpfs -o mode=1777 veskarn-tmp /tmp || _failed "mount a private /tmp"
    printf '%s\n' "$_covers" | while IFS= read -r _blocked; do
        [ -z "$_blocked" ] && continue
        mkdir -p "$_blocked" && mount -t tmpfs -o mode=0755 veskarn-path "$_blocked" || _failed "cover $_blocked"
    done
    mkdir -p "$top"
    mount -c --bind /proc/self/fd/7 "$top" || _failed "bind $top"
    if [ -n "${sandbox_tmpdir:-}" ]; then
        mkdir -p "$sandbox_tmpdir"
        mount -c --bind /proc/self/fd/8 "$sandbox_tmpdir" || _failed "bind $sandbox_tmpdir"
        # sandbox_uid writes in TMPDIR as the caller did; a folder only root can write is replaced.
        as_sandbox_uid test -w "$sandbox_tmpdir" ||
            mount -t tmpfs -o mode=1777 veskarn-tmpdir "$sandbox_tmpdir" || _failed "mount a TMPDIR"
    fi
    if [ -n "$_x11" ]; then
        mkdir -p /tmp/.X11-unix
        mount -c --bind -o ro /proc/self/fd/9 /tmp/.X11-unix || _failed "bind /tmp/.X11-unix"
    fi
    exec 7<&- 8<&- 9<&-
    mount -t tmpfs -o "size=$sandbox_full_disk,mode=0755,uid=$sandbox_uid,gid=$sandbox_uid" veskarn-fulldisk "$top/build/fulldisk" ||
        _failed "mount the full-disk tmpfs"
    # The checkout belongs to root, which git refuses to sandbox_uid unless told.
    _rc=0
    as_sandbox_uid env VESKARN_FULL_DISK="$top/build/fulldisk" \
        GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' "$@" || _rc=$?
    exit $_rc
}
